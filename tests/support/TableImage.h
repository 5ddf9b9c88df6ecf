#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/ByteReader.h"
#include "support/TableRows.h"

// What a reader of table streams knows of the agent's database. It is written from the format alone and shares no
// code with the writers, so that a test which reads its results back also checks the format.
//
// Each image that is read is applied on top of the earlier ones: changed rows replace their old versions, and deleted
// or cleared rows disappear. The rows are there as they were written, and the queries resolve their ids:
//
//     for (const auto& entry : image.cpuEntries()) {
//         if (entry.thread == "main" && entry.stack.contains("demo.Main.spin")) ...
//     }
//     EXPECT_EQ(image.eventsOf("Message").at(0).text("Category"), "Profiler");
//
// A malformed stream, and an id that leads to no row, throw FormatError.
class TableImage {
 public:
  // The row indexes in one image of one table, ascending.
  struct Changes {
    std::vector<int32_t> changed;
    std::vector<int32_t> deleted;
  };

  struct Method {
    int32_t id = 0;
    std::string className;  // dotted
    std::string name;
    std::string parameters;
    std::string returnType;
    std::string sourceFile;
    int32_t flags = 0;

    std::string qualifiedName() const { return className + '.' + name; }
  };

  // In a stack the line is that of the call in the frame above; in an allocation point it lies in the method itself.
  struct CodePoint {
    Method method;
    int32_t line = 0;  // 0 if unknown
  };

  // Outermost call first. Methods are named as "java.lang.Thread.run".
  struct Stack {
    std::vector<CodePoint> calls;

    std::vector<std::string> names() const;
    bool contains(std::string_view qualifiedName) const;
    // The innermost method, not counting the pseudo method "<<own>>" that carries its line. Empty without calls.
    std::string top() const;
  };

  struct CpuEntry : CpuProfilingRow {
    std::string thread;
    int32_t frame = 0;
    Stack stack;
  };

  struct AllocationEntry : AllocInfoRow {
    std::string thread;
    int32_t frame = 0;
    Stack stack;
  };

  // A row of an event table, by column name.
  struct Event {
    int32_t table = 0;
    int32_t id = 0;
    std::map<std::string, int64_t> numbers;    // every column; a text column holds its string id
    std::map<std::string, std::string> texts;  // the text columns; empty for "no string"

    int64_t number(const std::string& column) const;
    const std::string& text(const std::string& column) const;
  };

  // ---- Reading

  // One table's body: the row count and the rows.
  Changes readTable(int32_t tableId, ByteReader& in);

  // What writeTables sends to a socket: an id and a body per table, then -1, and nothing after that.
  std::map<TableId, Changes> readStream(std::span<const uint8_t> bytes,
                                        ByteReader::Order order = ByteReader::Order::LittleEndian);

  // The highest stamp read so far, per table: what to ask the agent for to get the next increment.
  const std::array<int32_t, TABLE_ID_COUNT>& sinceStamps() const { return mySinceStamps; }

  // ---- The live rows

  Rows<StringRow> strings;
  Rows<ThreadRow> threads;
  Rows<MethodRow> methods;
  Rows<ThreadFrameRow> threadFrames;
  Rows<MonitorRow> monitors;
  Rows<CpuProfilingRow> cpuProfiling;
  Rows<InstanceCountRow> instanceCounts;
  Rows<FrameRow> frames;
  Rows<TableGenerationRow> tableGenerations;
  Rows<SnapshotRow> snapshots;
  Rows<AllocInfoRow> allocInfo;
  Rows<GenerationRow> generations;
  Rows<PropertyRow> properties;
  Rows<TelemetryRow> telemetry;  // keeps points that have since left the agent's ring
  Rows<ExceptionRow> exceptions;
  Rows<EventRow> events;
  Rows<CodePointRow> codePoints;
  Rows<CountRow> callCounts;
  Rows<AllocPointRow> allocPoints;
  Rows<CountRow> allocObjectCounts;

  // By event-table id. They do not travel in table streams: whoever learns them adds them here.
  std::map<int32_t, std::string> eventTableDescriptions;

  // ---- Queries

  // Empty for id 0.
  std::string text(int32_t stringId) const;

  std::optional<int32_t> property(std::string_view name) const;
  std::optional<std::string> textProperty(std::string_view name) const;
  // Joins the properties "<name>.low" and "<name>.high".
  std::optional<int64_t> longProperty(std::string_view name) const;

  // The first thread of that name, or null.
  const ThreadRow* findThread(std::string_view name) const;
  std::string threadName(int32_t trn) const;

  // Id 0 gives a method without names.
  Method method(int32_t id) const;
  // All overloads.
  std::vector<Method> findMethods(std::string_view qualifiedName) const;
  CodePoint codePoint(int32_t value) const;
  // Frames below 1 have no calls.
  Stack stack(int32_t frame) const;

  // One entry per thread and frame, each with its whole stack. For very deep stacks prefer Snapshot::callTree.
  std::vector<CpuEntry> cpuEntries() const;
  std::vector<AllocationEntry> allocationEntries() const;

  // The lowest id of the event tables of that name.
  std::optional<int32_t> findEventTable(std::string_view name) const;
  // In the order of their event ids, which is the order of creation. Empty if there is no table of that name.
  std::vector<Event> eventsOf(std::string_view tableName) const;
  std::vector<Event> eventsOf(int32_t tableId) const;

 private:
  template <typename Visitor>
  auto withTable(int32_t tableId, Visitor&& visit);

  template <typename Entry, typename Row>
  std::vector<Entry> entriesOf(const Rows<Row>& rows) const;

  void dropClearedRows();

  std::array<int32_t, TABLE_ID_COUNT> mySinceStamps{};
};

// "a.B.main > a.B.work@12", for the messages of failed tests.
std::ostream& operator<<(std::ostream& out, const TableImage::Stack& stack);
