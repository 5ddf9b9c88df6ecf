#include "db/StringPool.h"

#include "db/DB.h"
#include "db/StringMarks.h"
#include "foundation/CommonUtils.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/RMap.h"
#include "foundation/RSet.h"
#include "platform/UptimeProvider.h"

namespace {

// A collection walks eleven tables, so it waits for a pool that is worth it.
constexpr int MIN_SIZE_TO_COLLECT = 10000;
constexpr int MIN_GROWTH_TO_COLLECT = 2000;

// The Java half keeps the ids of such names for as long as it runs.
constexpr const char* TELEMETRY_NAME_PREFIX = "tele.";

// The keys are the texts of the string rows.
RMap<const char*, int>& ourString2ID = immortal<RMap<const char*, int>>(10000);
RSet<int>& ourPinnedStrIDs = immortal<RSet<int>>(1000);

int ourCollectionCount = 0;
int ourSizeAfterCollection = 0;

int addString(const char* text) {
  DBTable<StringRecord>& strings = requireDB().myStringTable;
  RawArray<char> copy(r_strdup(text));
  const int id = strings.addRow({.myText = copy.get()});
  // If the map has no room, the row keeps the text until a collection frees it.
  ourString2ID.put(copy.release(), id);
  return id;
}

void freeString(int id, char* text) {
  const RawArray<char> owner(text);
  if (ourString2ID.get(text) == id) ourString2ID.remove(text);
  ourDB->myStringTable.deleteRow(id);
}

void ensurePinned(int id, const char* text) {
  if (ourPinnedStrIDs.add(id)) Logger::message(concat("SP: pin ", text));
}

}  // namespace

int StringPool::getStrIDImpl(const char* text, bool pin) {
  if (text == nullptr) return 0;
  const int* known = ourString2ID.find(text);
  const int id = known != nullptr ? *known : addString(text);
  if (pin) ensurePinned(id, text);
  return id;
}

const char* StringPool::getText(int id) {
  const StringRecord* row = requireDB().myStringTable.findRow(id);
  return row != nullptr ? row->myText : nullptr;
}

void StringPool::collectGarbageStrings(const LockHolder&) {
  const int size = ourString2ID.size();
  if (size < MIN_SIZE_TO_COLLECT || size - ourSizeAfterCollection < MIN_GROWTH_TO_COLLECT) return;

  const int64_t startMs = ourUptimeProvider.getUptimeMs();
  DB& db = requireDB();
  const StringMarks marks(db);
  int freed = 0;
  int telemetryNames = 0;
  db.myStringTable.forEachRow([&](int id, const StringRecord& row) {
    if (row.myText == nullptr || marks.contains(id) || ourPinnedStrIDs.contains(id)) return;
    if (RString::startsWith(row.myText, TELEMETRY_NAME_PREFIX)) {
      telemetryNames++;
    } else {
      freeString(id, row.myText);
      freed++;
    }
  });

  ourSizeAfterCollection = ourString2ID.size();
  Logger::message(concat("SP: gc #", ourCollectionCount++, ' ', freed,
                         " ms=", ourUptimeProvider.getUptimeMs() - startMs, " sz=", ourString2ID.size(),
                         " p=", ourPinnedStrIDs.size(), " t=", telemetryNames));
}

void StringPool::reset() {
  if (ourString2ID.isEmpty() && ourCollectionCount == 0) return;
  for (auto [text, id] : ourString2ID) FreeDeleter()(text);
  ourString2ID.clearMap();
  ourPinnedStrIDs.clear();
  ourCollectionCount = 0;
  ourSizeAfterCollection = 0;
}
