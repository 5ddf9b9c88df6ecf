#include "db/DBTable.h"

RString formatBytes(int64_t bytes) {
  constexpr int64_t MEGABYTE = 1 << 20;
  return concat(bytes / MEGABYTE, " MB (=", bytes, " bytes)");
}

RString DBTableBase::formatStatistics(const RString& name, int liveRows, int firstIndex, int endIndex, int64_t bytes) {
  constexpr int NAME_WIDTH = 20;
  constexpr int NUMBER_WIDTH = 8;
  const auto padded = [](int number) { return RString::formatLong(number, NUMBER_WIDTH, ' '); };

  RString line = name;
  while (line.length() < NAME_WIDTH) line.appendChar(' ');
  line.appendAll(" records=", padded(liveRows), '/', padded(firstIndex), " - ", padded(endIndex),
                 " allocated=", formatBytes(bytes));
  return line;
}
