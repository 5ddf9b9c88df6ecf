#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "db/Records.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"

class DB;

// The numbers are those of a description. Two pairs of them differ only for its readers.
enum class ColumnType {
  Int = 0,
  Time = 1,
  Text = 2,
  MasterEvent = 3,  // the event id of a row of the master table, whose id is this column's name
  ClassName = 4,
  Long = 5,
};

// A table whose columns are defined at run time, by lines of text: its name, the number of columns, then the name and
// the type of each. Its rows live in the built-in table "event". Five column names have a meaning:
//
//   uptime_ns      Time  when the row was created; every table has it
//   uptime_ns.end  Time  when it was closed
//   exception_str  Text  what it was closed with
//   thread         Int   the TRN of the creator
//   frame          Int   where the creator was
//
// A table may name an earlier one as its master. Rows are counted, limited and cleared per tree of tables.
//
// The DB owns its tables and never removes one. Their shape and isFull() need no lock; all else needs ourLock.
class EventTable {
 public:
  static constexpr int FIRST_ID = 32;
  static constexpr int END_ID = 128;
  static constexpr int NO_COLUMN = -1;
  static constexpr int NO_MASTER = -1;

  struct Column {
    RString name;
    ColumnType type;
  };

  // Told the event id of every row that is deleted, under ourLock. Set at start-up.
  static inline void (*ourOnEventDeleted)(int eventId) = nullptr;

  static bool isValidId(int id) { return id >= FIRST_ID && id < END_ID; }

  // For DB::createEventTableByDescription, which keeps the table only if it isWellFormed().
  EventTable(DB* db, int id, const RString& name, const RString& description, std::span<const Column> columns);

  // It has a start time, each special column at most once and with its type, and at most one master, which exists.
  bool isWellFormed() const { return myIsWellFormed; }

  int id() const { return myId; }
  const RString& name() const { return myName; }
  const RString& description() const { return myDescription; }

  // ---- Columns

  int columnCount() const { return myColumnTypes.size(); }
  int slotCount() const { return mySlotCount; }
  ColumnType columnType(int column) const { return myColumnTypes[column]; }

  // False for a column that does not exist. A text is a 32-bit column too: it holds a string id.
  bool isInt32Column(int column) const;
  bool isLongColumn(int column) const;
  bool isStringColumn(int column) const;

  // All but the first may be NO_COLUMN.
  int uptimeColumn() const { return myUptimeColumn; }
  int uptimeEndColumn() const { return myUptimeEndColumn; }
  int exceptionStrColumn() const { return myExceptionStrColumn; }
  int threadColumn() const { return myThreadColumn; }
  int frameColumn() const { return myFrameColumn; }

  // The row is a live one of this table, and the column has that width. The setters stamp the row.
  int getInt32(const EventRecord& row, int column) const;
  int64_t getLong(const EventRecord& row, int column) const;
  void setInt32(EventRecord& row, int column, int value) const;
  void setLong(EventRecord& row, int column, int64_t value) const;

  // ---- The tree

  int masterTableId() const { return myMasterTableId; }
  // This table if it has no master.
  EventTable* getTopMasterTable() const { return myTopMaster; }

  // The live rows of the whole tree for a top master, 0 for any other table.
  int rowCount() const { return myRowCount.load(std::memory_order_relaxed); }
  // Whether the tree has reached "probetablelengthlimit=".
  bool isFull() const;

  // ---- Rows

  // A row that is closed sooner after its start is deleted. There is no minimum below 1.
  int minimumRecordedTimeMs() const { return myMinimumRecordedTimeMs; }
  void setMinimumRecordedTimeMs(int ms) { myMinimumRecordedTimeMs = ms; }

  // Null unless the event has a row, and in this table.
  EventRecord* findEvent(int eventId) const;

  // An event without a row gets one of zeros. Null if the tree is full, if the event belongs to another table, and if
  // memory runs out, which is logged.
  EventRecord* findOrCreateEventRecord(int eventId);

  // Does nothing unless findEvent finds it.
  void deleteEvent(int eventId);

 private:
  void addColumn(const Column& column);
  void setMaster(const RString& columnName);
  void countRows(int change);

  DB* const myDB;
  const int myId;
  const RString myName;
  const RString myDescription;
  RVector<int> mySlotOffsets;
  RVector<ColumnType> myColumnTypes;
  int mySlotCount = 0;
  int myUptimeColumn = NO_COLUMN;
  int myUptimeEndColumn = NO_COLUMN;
  int myExceptionStrColumn = NO_COLUMN;
  int myThreadColumn = NO_COLUMN;
  int myFrameColumn = NO_COLUMN;
  int myMasterTableId = NO_MASTER;
  EventTable* myTopMaster = this;
  bool myIsWellFormed = true;
  int myMinimumRecordedTimeMs = 0;
  std::atomic<int> myRowCount = 0;
};
