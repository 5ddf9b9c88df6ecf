#include "probes/ZipEntry.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace {

using Bytes = std::span<const unsigned char>;

// FAT, Macintosh, MVS and VFAT, as archivers have numbered them.
constexpr uint32_t HOSTS_WITH_DOS_ATTRIBUTES[] = {0, 7, 11, 14};
constexpr uint32_t DOS_READ_ONLY = 0x01;
constexpr uint32_t DOS_DIRECTORY = 0x10;

uint32_t littleEndian(Bytes bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes.size(); i++) value |= uint32_t{bytes[i]} << (8 * i);
  return value;
}

// An extra field is a run of blocks: two bytes of id, two of length, and the data.
Bytes findExtendedTimestamp(Bytes field) {
  constexpr size_t HEADER_SIZE = 4;
  while (field.size() >= HEADER_SIZE) {
    const Bytes rest = field.subspan(HEADER_SIZE);
    const size_t length = std::min<size_t>(littleEndian(field.subspan(2, 2)), rest.size());
    if (field[0] == 'U' && field[1] == 'T') return rest.first(length);
    field = rest.subspan(length);
  }
  return {};
}

}  // namespace

uint32_t zipEntryMode(uint32_t versionMadeBy, uint32_t externalAttributes) {
  uint32_t mode = externalAttributes >> 16;
  if (std::ranges::count(HOSTS_WITH_DOS_ATTRIBUTES, versionMadeBy >> 8) != 0) {
    if ((externalAttributes & DOS_DIRECTORY) != 0) mode |= S_IFDIR;
    if ((externalAttributes & DOS_READ_ONLY) != 0) mode &= ~uint32_t{S_IWUSR};
  }
  return mode;
}

void setZipEntryTimes(ZIPENTRY& entry, uint32_t dosDateAndTime, Bytes extraField) {
  const uint32_t local =
      dosdatetime2filetime(static_cast<uint16_t>(dosDateAndTime >> 16), static_cast<uint16_t>(dosDateAndTime));
  LocalFileTimeToFileTime(&local, &entry.mtime);
  entry.atime = entry.ctime = entry.mtime;

  Bytes data = findExtendedTimestamp(extraField);
  if (data.empty()) return;
  unsigned present = data[0];
  data = data.subspan(1);
  for (uint32_t* time : {&entry.mtime, &entry.atime, &entry.ctime}) {
    if ((present & 1) != 0 && data.size() >= sizeof(*time)) {
      *time = timet2filetime(littleEndian(data.first(sizeof(*time))));
      data = data.subspan(sizeof(*time));
    }
    present >>= 1;
  }
}

uint32_t dosdatetime2filetime(uint16_t date, uint16_t time) {
  tm fields{};
  fields.tm_year = 80 + (date >> 9);
  fields.tm_mon = ((date >> 5) & 0xf) - 1;
  fields.tm_mday = date & 0x1f;
  fields.tm_hour = time >> 11;
  fields.tm_min = (time >> 5) & 0x3f;
  fields.tm_sec = 2 * (time & 0x1f);
  fields.tm_isdst = -1;
  return static_cast<uint32_t>(mktime(&fields));
}
