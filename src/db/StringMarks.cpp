/*
 * Walks the tables whose rows can hold string ids and sets one flag for each id found, so that
 * StringPool::collectGarbageStrings can free the strings without a flag. The constructor does all
 * the work, and the flags are not updated afterwards. A record field that holds a string id must
 * be named here, or a collection could free a text that a row still refers to.
 */
#include "db/StringMarks.h"

#include "db/DB.h"

// Some fields hold a plain number in one row and a string id in the next, so any value must be acceptable.
void StringMarks::mark(int id) {
  // Id 0 means no string. A plain number such as 7 marks string 7 by accident, which merely keeps
  // that text longer.
  if (id > 0 && id < myIsMarked.size()) myIsMarked[id] = true;
}

template <typename Table, typename... Fields>
void StringMarks::markFields(Table& table, Fields... fields) {
  // The fold calls mark once per listed field, so a thread row marks its name and its group name.
  table.myStore.forEach([&](int, const auto& row) { (mark(row.*fields), ...); });
}

StringMarks::StringMarks(DB& db) : myIsMarked(db.myStringTable.getEndIndex()) {
  markFields(db.myThreadTable, &ThreadRecord::myNameId, &ThreadRecord::myGroupNameId);
  markFields(db.myMethodTable, &MethodRecord::myNameId, &MethodRecord::myParametersId, &MethodRecord::myClassNameId,
             &MethodRecord::myReturnTypeId, &MethodRecord::myFifthNameId);
  markFields(db.myMonitorTable, &MonitorRecord::myClassNameId);
  markFields(db.myInstanceCountTable, &InstanceCountRecord::myClassNameId);
  markFields(db.mySnapshotTable, &SnapshotRecord::myNameId);
  markFields(db.myGenerationTable, &GenerationRecord::myDescriptionId);
  markFields(db.myPropertiesTable, &PropertyRecord::myNameId, &PropertyRecord::myValue);
  markFields(db.myExceptionTable, &ExceptionRecord::myClassNameId);
  markFields(db.myAllocPointTable, &AllocPointRecord::myClassNameId);

  db.myTelemetryTable.forEachRow([this](int, const TelemetryRecord& point) {
    for (int i = TelemetryRecord::FIXED_VALUE_COUNT; i < point.myValues.size(); i++) mark(point.myValues[i]);
  });
  db.forEachEvent([this](const EventTable& table, const EventRecord& row) {
    for (int column = 0; column < table.columnCount(); column++) {
      if (table.isStringColumn(column)) mark(table.getInt32(row, column));
    }
  });
}
