#pragma once

#include <filesystem>
#include <memory>

#include "support/Heap.h"
#include "support/TableImage.h"

class Jvm;

// Where CPU time went, summed over threads and call lines. Times include those of the callees.
struct CallTree {
  std::string method;  // "java.lang.Thread.run"; empty at the root
  int64_t timeNs = 0;
  int64_t invocationCount = 0;
  std::map<int32_t, int64_t> timeNsByLine;  // by line of this method, whether it was calling or running there
  std::vector<CallTree> callees;            // the most expensive first

  int64_t ownTimeNs() const;
  // The direct callee, or the most expensive node anywhere below, for a method. Null if there is none.
  const CallTree* callee(std::string_view name) const;
  const CallTree* find(std::string_view name) const;
};

std::ostream& operator<<(std::ostream& out, const CallTree& tree);

// One method, wherever it was called from. A recursive call adds nothing to the times that its caller holds already.
struct MethodProfile {
  std::string method;
  int64_t timeNs = 0;
  int64_t ownTimeNs = 0;
  int64_t invocationCount = 0;
};

// A snapshot file, read by docs/snapshot-format.md alone. TableImage has the tables, and the queries for threads,
// stacks, events and properties.
//
//   ASSERT_TRUE(jvm.agent("sampling").run("cpu.Spin"));
//   const Snapshot snapshot = snapshotOf(jvm);
//   EXPECT_GT(snapshot.profileOf("cpu.Spin.work").timeNs, 0) << snapshot.callTree();
class Snapshot : public TableImage {
 public:
  // Throws FormatError unless the file is whole and every id in it resolves.
  static Snapshot read(const std::filesystem::path& file);

  std::filesystem::path file;
  int32_t kind = 0;
  int64_t creationTimeMs = 0;
  std::map<std::string, std::string> header;  // "session_name", "platform" ...
  std::vector<int> recordTags;                // of all records, in file order

  int64_t flags() const { return std::stoll(header.at("snapshot_flags")); }

  bool hasHeap() const { return myHeap != nullptr; }
  const Heap& heap() const;

  // These cover the threads of one name, or all threads.
  CallTree callTree(std::string_view thread = "") const;
  // By falling own time.
  std::vector<MethodProfile> hottestMethods(std::string_view thread = "") const;
  // All zeros for a method that was never seen.
  MethodProfile profileOf(std::string_view method, std::string_view thread = "") const;

  // Summed over the classes of that name ("int[]", "java.lang.String").
  InstanceCountRow instanceCountOf(std::string_view className) const;

 private:
  void readRecords(ByteReader& in);
  // Open-ended: the record's length is unknown, and `in` goes on after it.
  void readDataRecord(ByteReader& in, bool isOpenEnded);

  std::shared_ptr<Heap> myHeap;
};

// The snapshot that a JVM left. Throws unless there is exactly one.
Snapshot snapshotOf(const Jvm& jvm);
// All of them, by path.
std::vector<Snapshot> snapshotsOf(const Jvm& jvm);

// Throws FormatError if a row refers to a string, method, frame, thread or event table that the image lacks.
void checkIds(const TableImage& image);
