#pragma once

#include <cstdint>
#include <utility>

#include "db/Records.h"
#include "db/RowBodies.h"
#include "foundation/AbstractWriter.h"
#include "foundation/IndexPool.h"
#include "foundation/RIntChunkMap.h"
#include "foundation/RRollingArray.h"
#include "foundation/RString.h"
#include "platform/Progress.h"

// A table is a sparse array of records, each of which begins with a stamp:
//
//   0    absent: never written
//   > 0  live: the database's stamp at the row's last change
//   < 0  deleted: minus the database's stamp at that time
//
// The database's stamp advances after every image that is written, so a reader that passes the stamp of its last image
// receives just what was created, changed or deleted since. Every operation needs ourLock.

// The lowest int stays itself.
inline int r_abs(int value) {
  return value >= 0 ? value : static_cast<int>(0u - static_cast<unsigned>(value));
}

// "3 MB (=3145728 bytes)"
RString formatBytes(int64_t bytes);

// What the snapshot writer and the memory report need of any table.
class DBTableBase {
 public:
  virtual ~DBTableBase() = default;

  // Writes the number of rows whose stamp, without its sign, is above `since`; then, in ascending order, the index and
  // stamp of each and the body of each live one. Meanwhile the progress moves from one percentage towards the other.
  virtual void writeTable(AbstractWriter& out, int since, int progressFrom, int progressTo, Progress* progress) = 0;

  // The rows vanish without deletion marks: see DB::clearTable, which also tells the readers.
  virtual void clearTable() = 0;

  // 0 for an absent row.
  virtual int getRecordModificationStamp(int index) const = 0;
  // Creates an absent row.
  virtual void setRecordModificationStamp(int index, int stamp) = 0;

  // The table's line of the memory report. Adds its bytes to the total.
  virtual RString getStatistics(int64_t* totalBytes) = 0;

 protected:
  static RString formatStatistics(const RString& name, int liveRows, int firstIndex, int endIndex, int64_t bytes);
};

// The row operations keep the stamps, so their callers never touch one:
//
//   const int index = db.myCodePointTable.addRow({.myMethod = method, .myLine = line});
//   db.myCpuProfilingTable.changeRow(tfi).myTimeNs += elapsedNs;
//
// A negative index is an internal error. A record of a chunked table keeps its address until the table is cleared.
template <typename Record, typename Store = RIntChunkMap<Record>>
class DBTable : public DBTableBase {
 public:
  // The size is the store's: chunks in the first directory, or records in the ring.
  DBTable(const char* name, const int& currentStamp, int size, int firstIndex = 1)
      : myIndexPool(firstIndex), myStore(size), myName(name), myCurrentStamp(currentStamp) {}

  // ---- Reading

  // Null unless the row is live.
  const Record* findRow(int index) const {
    R_ASSERT(index >= 0);
    const Record* row = myStore.find(index);
    return row != nullptr && row->myStamp > 0 ? row : nullptr;
  }

  Record* findRow(int index) { return const_cast<Record*>(std::as_const(*this).findRow(index)); }

  // The row must be live.
  const Record& getRow(int index) const { return *notNull(findRow(index)); }

  // Calls visit(index, record) for each live row in ascending order. The visitor may change, add and delete rows.
  template <typename Visitor>
  void forEachRow(Visitor&& visit) {
    myStore.forEach([&](int index, Record& row) {
      if (row.myStamp > 0) visit(index, row);
    });
  }

  // No row lies outside these.
  int getFirstIndex() const { return myStore.getFirstIndex(); }
  int getEndIndex() const { return myStore.getEndIndex(); }

  // ---- Writing

  // Stores the fields in a new row, at the index released last or else at a fresh one, and returns that index.
  int addRow(Record fields) {
    Record& row = *getRecordPtr(myIndexPool.peekNextIndex(), true);
    row = std::move(fields);
    touch(row);
    return newRecordIndex();
  }

  // The row, stamped as changed. One that was absent or deleted comes to life with the default fields.
  Record& changeRow(int index) { return touch(*getRecordPtr(index, true)); }

  // Stamps a row of this table as changed.
  Record& touch(Record& row) const {
    row.myStamp = myCurrentStamp;
    return row;
  }

  // Deletes a row that addRow made, and frees its index for the next. Does nothing unless the row is live.
  void deleteRow(int index) {
    if (markDeleted(index)) myIndexPool.releaseIndex(index);
  }

  // The same for a row whose index belongs to someone else. False unless the row was live.
  bool markDeleted(int index) {
    Record* row = findRow(index);
    if (row == nullptr) return false;
    // A copy, not a move: a row's vectors keep their storage.
    const Record blank;
    *row = blank;
    row->myStamp = -myCurrentStamp;
    return true;
  }

  // ---- What the above are made of. These leave the stamps to the caller.

  // Also finds deleted rows. With `create` the result is never null.
  Record* getRecordPtr(int index, bool create) {
    R_ASSERT(index >= 0);
    return myStore.getPtr(index, create);
  }

  int newRecordIndex() { return myIndexPool.nextIndex(); }

  // ---- DBTableBase

  void writeTable(AbstractWriter& out, int since, int progressFrom, int progressTo, Progress* progress) final {
    notNull(progress);
    int count = 0;
    forEachChange(since, [&](int, const Record&) { count++; });
    out.writeInt(count);
    if (count == 0) return;

    int64_t written = 0;
    forEachChange(since, [&](int index, const Record& row) {
      out.writeInt(index);
      out.writeInt(row.myStamp);
      if (row.myStamp > 0) writeRowBody(out, row);
      progress->updateProgress(progressFrom + static_cast<int>((progressTo - progressFrom) * written++ / count));
    });
  }

  void clearTable() final {
    myIndexPool.clearIndexPool();
    myStore.clear();
  }

  int getRecordModificationStamp(int index) const final {
    const Record* row = myStore.find(index);
    return row != nullptr ? row->myStamp : 0;
  }

  void setRecordModificationStamp(int index, int stamp) final { getRecordPtr(index, true)->myStamp = stamp; }

  RString getStatistics(int64_t* totalBytes) final {
    const int64_t bytes = myStore.getAllocatedBytes();
    *totalBytes += bytes;
    int liveRows = 0;
    forEachRow([&](int, const Record&) { liveRows++; });
    return formatStatistics(myName, liveRows, getFirstIndex(), getEndIndex(), bytes);
  }

  IndexPool myIndexPool;
  Store myStore;

 private:
  template <typename Visitor>
  void forEachChange(int since, Visitor&& visit) {
    myStore.forEach([&](int index, const Record& row) {
      if (r_abs(row.myStamp) > since) visit(index, row);
    });
  }

  const RString myName;
  const int& myCurrentStamp;
};

// The last points of the telemetry series. Their numbers are the row indexes, and only grow.
class TelemetryTable final : public DBTable<TelemetryRecord, RRollingArray<TelemetryRecord>> {
 public:
  TelemetryTable(const char* name, const int& currentStamp, int limit) : DBTable(name, currentStamp, limit, 0) {}

  // A stamped point of twelve zeros, in place of the oldest one if the ring is full.
  TelemetryRecord& add() {
    TelemetryRecord& point = myStore.add();
    point.reset();
    return touch(point);
  }
};
