#include "db/DB.h"

#include <ctime>

#include "db/CodePointStorage.h"
#include "db/EventMap.h"
#include "db/Generations.h"
#include "db/RMethod.h"
#include "db/StringPool.h"
#include "foundation/Logger.h"
#include "platform/ProcessInfo.h"

namespace {

int checkedTelemetryLimit(int limit) {
  R_ASSERT(limit >= 1);
  return limit;
}

int64_t startSession() {
  const int64_t seconds = std::time(nullptr);
  const int64_t pid = r_getpid();
  const int64_t id = pid << 32 ^ seconds;
  Logger::message(concat("session_id: ", id, " (", seconds, ',', pid, ')'));
  return id;
}

}  // namespace

DB::DB(int telemetryLimit) : myTelemetryLimit(checkedTelemetryLimit(telemetryLimit)), mySessionId(startSession()) {}

DB::~DB() {
  forEachEventTable([](EventTable& table) { delete &table; });
}

void DB::install(DB* db) {
  ourDB = db;
  ourMethodTable = db != nullptr ? &db->myMethodTable : nullptr;
  ourFrameTable = db != nullptr ? &db->myFrameTable : nullptr;
  StringPool::reset();
  RMethod::reset();
  CodePointStorage::reset();
  EventMap::ourEventID2RowIndex.clearMap();
  Generations::ourCurrentGenerationID = 0;
}

void DB::clearTable(Table id) {
  table(id).clearTable();
  myTableGenerationTable.changeRow(static_cast<int>(id));
}

void DB::clearTelemetry() {
  myTelemetryTable.forEachRow([this](int index, TelemetryRecord&) { myTelemetryTable.markDeleted(index); });
  myTelemetryTable.clearTable();
  setProperty("zfx.telemetry.new.start.index", myTelemetryTable.getFirstIndex());
}

int DB::setProperty(const char* name, int value) {
  const int nameId = StringPool::getStrIDImpl(name);
  if (const int index = findPropertyRecordIndex(nameId); index >= 0) {
    setPropertyByRecordIndex(index, value);
  } else {
    myPropertiesTable.addRow({.myNameId = nameId, .myValue = value});
  }
  return nameId;
}

void DB::setPropertyByRecordIndex(int index, int value) {
  PropertyRecord& row = *myPropertiesTable.getRecordPtr(index, true);
  if (row.myValue != value) myPropertiesTable.touch(row).myValue = value;
}

int DB::findPropertyRecordIndex(int nameId) {
  for (int index = 0; index < myPropertiesTable.getEndIndex(); index++) {
    if (myPropertiesTable.getRecordPtr(index, true)->myNameId == nameId) return index;
  }
  return -1;
}
