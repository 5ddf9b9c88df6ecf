#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "db/DBTable.h"
#include "db/EventTable.h"
#include "db/ThreadFrameIndex.h"
#include "foundation/RString.h"

// Why createEventTableByDescription made no table. The Java half sees these numbers.
enum EventTableError : int {
  EVENT_TABLE_IDS_EXHAUSTED = -1,
  EVENT_TABLE_OUT_OF_MEMORY = -2,
  EVENT_TABLE_NO_NAME = -3,
  EVENT_TABLE_NO_COLUMN_COUNT = -4,
  EVENT_TABLE_BAD_COLUMN_COUNT = -5,
  EVENT_TABLE_NO_COLUMN_NAME = -6,
  EVENT_TABLE_NO_COLUMN_TYPE = -7,
  EVENT_TABLE_BAD_COLUMN = -8,  // an unknown type, or a broken rule about the special columns or the master
};

// The event database: everything that the agent records. Needs ourLock, except where noted.
class DB {
 public:
  // The limit is the number of telemetry points to keep, at least 1. Logs the session id.
  explicit DB(int telemetryLimit);
  ~DB();

  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Makes this ourDB, and starts afresh what indexes its rows: the string pool, the method registry, the code points,
  // the event ids and the generation. The agent does so once, and never destroys its database.
  static void install(DB* db);

  DBTableBase& table(Table id) { return *myTables[static_cast<int>(id)]; }

  // Empties a table and tells its readers so, through "table_generation".
  void clearTable(Table id);
  // Empties the ring and tells its readers where the series starts again.
  void clearTelemetry();

  int modificationStamp() const { return myModificationStamp; }
  // To be called after each image of the tables that is written for a reader.
  void advanceModificationStamp() { myModificationStamp++; }

  // These need no lock.
  int64_t sessionId() const { return mySessionId; }
  int telemetryLimit() const { return myTelemetryLimit; }

  // ---- Properties. A row is stamped only when its value changes.

  // Returns the string id of the name.
  int setProperty(const char* name, int value);
  void setPropertyByRecordIndex(int index, int value);
  // -1 if there is no such property.
  int findPropertyRecordIndex(int nameId);

  // ---- Event tables. See EventTable for the description.

  // The id of a new table, even if another has the same description, or an EventTableError. A failure uses no id.
  int createEventTableByDescription(const RString& description);
  // The lowest id, or -1.
  int findEventTableByDescription(const RString& description) const;

  // Null unless the id, which may be any number, has a table. Needs no lock: tables are never removed.
  EventTable* findEventTable(int id) const {
    return EventTable::isValidId(id) ? myEventTables[id].load(std::memory_order_acquire) : nullptr;
  }

  // Calls visit(table) in the order of the ids.
  template <typename Visitor>
  void forEachEventTable(Visitor&& visit) const {
    for (int id = EventTable::FIRST_ID; id < myNextEventTableId; id++) visit(*findEventTable(id));
  }

  // Calls visit(table, row) for every live row of every event table.
  template <typename Visitor>
  void forEachEvent(Visitor&& visit) {
    myEventTable.forEachRow([&](int, EventRecord& row) {
      if (EventTable* owner = findEventTable(row.myTableId)) visit(*owner, row);
    });
  }

  // The memory report.
  RString getStatistics();

 private:
  // The size of a table's first directory. The method table's covers ten million ids, which the callbacks that read
  // the flags of a method without ourLock seldom pass; beyond them its directory grows as any other.
  static constexpr int FIRST_CHUNKS = 5;
  static constexpr int METHOD_CHUNKS = 40961;

  const int myTelemetryLimit;
  const int64_t mySessionId;
  int myModificationStamp = 1;
  int myNextEventTableId = EventTable::FIRST_ID;
  std::array<std::atomic<EventTable*>, EventTable::END_ID> myEventTables{};  // owned

 public:
  // Copies of the options, set at start-up and read without a lock.
  RString mySessionName;
  RString mySnapshotNameFormat;

  DBTable<StringRecord> myStringTable{"string", myModificationStamp, FIRST_CHUNKS};
  DBTable<ThreadRecord> myThreadTable{"thread", myModificationStamp, FIRST_CHUNKS};
  DBTable<MethodRecord> myMethodTable{"method", myModificationStamp, METHOD_CHUNKS};
  DBTable<ThreadFrameRecord> myThreadFrameTable{"thread_frame", myModificationStamp, FIRST_CHUNKS};
  DBTable<MonitorRecord> myMonitorTable{"monitor", myModificationStamp, FIRST_CHUNKS};
  DBTable<CpuProfilingRecord> myCpuProfilingTable{"cpu_profiling", myModificationStamp, FIRST_CHUNKS};
  DBTable<InstanceCountRecord> myInstanceCountTable{"instance_count", myModificationStamp, FIRST_CHUNKS};
  DBTable<FrameRecord> myFrameTable{"frame", myModificationStamp, FIRST_CHUNKS};
  DBTable<TableGenerationRecord> myTableGenerationTable{"table_generation", myModificationStamp, FIRST_CHUNKS};
  DBTable<SnapshotRecord> mySnapshotTable{"snapshot", myModificationStamp, FIRST_CHUNKS};
  DBTable<AllocInfoRecord> myAllocInfoTable{"alloc_info", myModificationStamp, FIRST_CHUNKS};
  DBTable<GenerationRecord> myGenerationTable{"generation", myModificationStamp, FIRST_CHUNKS};
  DBTable<PropertyRecord> myPropertiesTable{"properties", myModificationStamp, FIRST_CHUNKS};
  TelemetryTable myTelemetryTable{"tele", myModificationStamp, myTelemetryLimit};
  DBTable<ExceptionRecord> myExceptionTable{"exception", myModificationStamp, FIRST_CHUNKS};
  DBTable<EventRecord> myEventTable{"event", myModificationStamp, FIRST_CHUNKS};
  DBTable<CodePointRecord> myCodePointTable{"code_point", myModificationStamp, FIRST_CHUNKS};
  DBTable<CallCountRecord> myCallCountTable{"call_count", myModificationStamp, FIRST_CHUNKS};
  DBTable<AllocPointRecord> myAllocPointTable{"alloc_point", myModificationStamp, FIRST_CHUNKS};
  DBTable<AllocObjectCountRecord> myAllocObjectCountTable{"alloc_object_count", myModificationStamp, FIRST_CHUNKS};

  ThreadFrameIndex myThreadFrameIndex{this};

 private:
  const std::array<DBTableBase*, TABLE_COUNT> myTables{
      &myStringTable,          &myThreadTable,       &myMethodTable,        &myThreadFrameTable,
      &myMonitorTable,         &myCpuProfilingTable, &myInstanceCountTable, &myFrameTable,
      &myTableGenerationTable, &mySnapshotTable,     &myAllocInfoTable,     &myGenerationTable,
      &myPropertiesTable,      &myTelemetryTable,    &myExceptionTable,     &myEventTable,
      &myCodePointTable,       &myCallCountTable,    &myAllocPointTable,    &myAllocObjectCountTable};
};

// Set by DB::install before any event is enabled. Null in the analysis process.
inline DB* ourDB = nullptr;
inline DBTable<MethodRecord>* ourMethodTable = nullptr;
inline DBTable<FrameRecord>* ourFrameTable = nullptr;

// The database, or the internal error "db is NULL" at the caller's position.
inline DB& requireDB(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (ourDB == nullptr) assertionFailed("db is NULL", file, line);
  return *ourDB;
}

// Whether the method has any of the MethodFlags; false for an id without a row. Needs no lock.
inline bool methodHasFlag(int method, int flags) {
  const MethodRecord* row = ourMethodTable->findRow(method);
  return row != nullptr && row->hasFlag(flags);
}

// Passes over, in a stack read from its outermost frame, the frames between a forwarder and the probe's callback that
// it calls: those of the method handle that it calls it through, which are the agent's doing as the forwarder is.
class ForwardedFrames {
 public:
  // Whether the frame of the method (row) is one of those, or the forwarder itself.
  bool skips(int method) {
    if (mySkipping) {
      if (!methodHasFlag(method, METHOD_PROBE_CALLBACK) || methodHasFlag(method, METHOD_AGENT_CALLBACK)) return true;
      mySkipping = false;
      return false;
    }
    mySkipping = methodHasFlag(method, METHOD_FORWARDER);
    return mySkipping;
  }

  bool isSkipping() const { return mySkipping; }
  void setSkipping(bool skipping) { mySkipping = skipping; }

 private:
  bool mySkipping = false;
};
