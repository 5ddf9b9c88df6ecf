// The database's memory report.

#include <algorithm>
#include <cstring>

#include "db/DB.h"

namespace {

struct Distribution {
  void add(int64_t value) {
    count++;
    total += value;
    max = std::max(max, value);
  }

  RString averageAndMax() const { return concat(" avg=", count == 0 ? 0 : total / count, " max=", max); }

  int64_t count = 0;
  int64_t total = 0;
  int64_t max = 0;
};

// Deleted rows count too: they keep their storage.
RString describeEventValues(DBTable<EventRecord>& events) {
  const int inlineSlots = EventRecord().myValues.capacity();
  Distribution lengths;
  Distribution bytes;
  int withExcess = 0;
  events.myStore.forEach([&](int, const EventRecord& row) {
    lengths.add(row.myValues.size());
    bytes.add((int64_t{row.myValues.capacity()} + 1) * int64_t{sizeof(int)});
    if (row.myValues.size() > inlineSlots) withExcess++;
  });

  RString text;
  text.appendAll("   counted records: total=", lengths.count, " with_excess=", withExcess, '\n');
  text.appendAll("   myValues length: total=", lengths.total, lengths.averageAndMax(), '\n');
  text.appendAll("   myValues bytes: total=", formatBytes(bytes.total), bytes.averageAndMax(), '\n');
  return text;
}

int64_t sumTextLengths(DBTable<StringRecord>& strings) {
  int64_t sum = 0;
  strings.forEachRow([&](int, const StringRecord& row) {
    if (row.myText != nullptr) sum += static_cast<int64_t>(std::strlen(row.myText));
  });
  return sum;
}

}  // namespace

RString DB::getStatistics() {
  RString text;
  int64_t total = 0;
  for (DBTableBase* builtIn : myTables) {
    text.appendAll(builtIn->getStatistics(&total), '\n');
    if (builtIn == &myEventTable) text.append(describeEventValues(myEventTable));
  }

  const int64_t stringBytes = sumTextLengths(myStringTable);
  const int64_t indexBytes = myThreadFrameIndex.getAllocatedBytes();
  text.appendAll("\ntelemetryLimit=", myTelemetryLimit, '\n');
  text.appendAll("\nString bodies: ", formatBytes(stringBytes), '\n');
  text.appendAll("TFI: ", formatBytes(indexBytes), '\n');
  text.appendAll("\nTotal size: ", formatBytes(total + stringBytes + indexBytes), '\n');
  return text;
}
