#include "db/EventTable.h"

#include <new>

#include "db/DB.h"
#include "db/EventMap.h"
#include "foundation/Logger.h"
#include "options/Options.h"

namespace {

bool takesTwoSlots(ColumnType type) {
  return type == ColumnType::Time || type == ColumnType::Long;
}

}  // namespace

EventTable::EventTable(DB* db, int id, const RString& name, const RString& description, std::span<const Column> columns)
    : myDB(db), myId(id), myName(name), myDescription(description) {
  for (const Column& column : columns) addColumn(column);
  if (myUptimeColumn == NO_COLUMN) myIsWellFormed = false;
}

void EventTable::addColumn(const Column& column) {
  static constexpr struct {
    const char* name;
    ColumnType type;
    int EventTable::*position;
  } SPECIAL_COLUMNS[] = {
      {"uptime_ns", ColumnType::Time, &EventTable::myUptimeColumn},
      {"uptime_ns.end", ColumnType::Time, &EventTable::myUptimeEndColumn},
      {"exception_str", ColumnType::Text, &EventTable::myExceptionStrColumn},
      {"thread", ColumnType::Int, &EventTable::myThreadColumn},
      {"frame", ColumnType::Int, &EventTable::myFrameColumn},
  };
  for (const auto& special : SPECIAL_COLUMNS) {
    if (column.name != special.name) continue;
    if (column.type != special.type || this->*special.position != NO_COLUMN) myIsWellFormed = false;
    this->*special.position = columnCount();
  }
  if (column.type == ColumnType::MasterEvent) setMaster(column.name);

  mySlotOffsets.push(mySlotCount);
  myColumnTypes.push(column.type);
  mySlotCount += takesTwoSlots(column.type) ? 2 : 1;
}

// A master must exist before its dependent, so the tables cannot form a cycle.
void EventTable::setMaster(const RString& columnName) {
  bool isBad = false;
  const long long id = RString::parseLongExt(columnName.c_str(), &isBad);
  const EventTable* master =
      isBad || id < FIRST_ID || id >= END_ID ? nullptr : myDB->findEventTable(static_cast<int>(id));
  if (master == nullptr || myMasterTableId != NO_MASTER) {
    myIsWellFormed = false;
    return;
  }
  myMasterTableId = master->myId;
  myTopMaster = master->myTopMaster;
}

bool EventTable::isInt32Column(int column) const {
  return column >= 0 && column < columnCount() && !takesTwoSlots(columnType(column));
}

bool EventTable::isLongColumn(int column) const {
  return column >= 0 && column < columnCount() && takesTwoSlots(columnType(column));
}

bool EventTable::isStringColumn(int column) const {
  return isInt32Column(column) &&
         (columnType(column) == ColumnType::Text || columnType(column) == ColumnType::ClassName);
}

int EventTable::getInt32(const EventRecord& row, int column) const {
  R_ASSERT(isInt32Column(column));
  return row.myValues[mySlotOffsets[column]];
}

int64_t EventTable::getLong(const EventRecord& row, int column) const {
  R_ASSERT(isLongColumn(column));
  const int slot = mySlotOffsets[column];
  return int64_t{row.myValues[slot + 1]} << 32 | static_cast<uint32_t>(row.myValues[slot]);
}

void EventTable::setInt32(EventRecord& row, int column, int value) const {
  R_ASSERT(isInt32Column(column));
  row.myValues[mySlotOffsets[column]] = value;
  myDB->myEventTable.touch(row);
}

void EventTable::setLong(EventRecord& row, int column, int64_t value) const {
  R_ASSERT(isLongColumn(column));
  const int slot = mySlotOffsets[column];
  row.myValues[slot] = static_cast<int>(value);
  row.myValues[slot + 1] = static_cast<int>(value >> 32);
  myDB->myEventTable.touch(row);
}

bool EventTable::isFull() const {
  return myTopMaster->rowCount() >= ourOptions.settings().probeTableLengthLimit;
}

// Only holders of ourLock write the count; it is atomic for the threads that ask isFull().
void EventTable::countRows(int change) {
  myTopMaster->myRowCount.store(myTopMaster->rowCount() + change, std::memory_order_relaxed);
}

EventRecord* EventTable::findEvent(int eventId) const {
  const int* index = EventMap::ourEventID2RowIndex.find(eventId);
  EventRecord* row = index != nullptr ? myDB->myEventTable.findRow(*index) : nullptr;
  return row != nullptr && row->myTableId == myId ? row : nullptr;
}

EventRecord* EventTable::findOrCreateEventRecord(int eventId) {
  if (EventRecord* row = findEvent(eventId)) return row;
  if (isFull() || EventMap::ourEventID2RowIndex.contains(eventId)) return nullptr;

  DBTable<EventRecord>& rows = myDB->myEventTable;
  try {
    // Everything that can fail comes before the row takes its index and comes to life.
    const int index = rows.myIndexPool.peekNextIndex();
    EventRecord& row = *rows.getRecordPtr(index, true);
    row.myValues.reserve(mySlotCount);
    EventMap::ourEventID2RowIndex.put(eventId, index);

    rows.newRecordIndex();
    row.myTableId = myId;
    row.myEventId = eventId;
    row.myValues.resize(mySlotCount);
    countRows(1);
    return &rows.touch(row);
  } catch (const std::bad_alloc&) {
    Logger::exceptionCaught();
    return nullptr;
  }
}

void EventTable::deleteEvent(int eventId) {
  if (findEvent(eventId) == nullptr) return;
  const int index = EventMap::ourEventID2RowIndex.remove(eventId);
  countRows(-1);
  if (ourOnEventDeleted != nullptr) ourOnEventDeleted(eventId);
  myDB->myEventTable.deleteRow(index);
}
