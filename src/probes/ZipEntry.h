#pragma once

#include <cstdint>
#include <span>

// What an archive says about one entry.
struct ZIPENTRY {
  int32_t index = 0;
  char name[1024] = {};  // with '/' separators; a longer name is cut
  uint32_t attr = 0;     // a Unix mode
  uint32_t atime = 0;    // seconds since the Epoch
  uint32_t ctime = 0;
  uint32_t mtime = 0;
  int32_t comp_size = 0;  // -1 for a size that does not fit, here and below
  int32_t unc_size = 0;
};

// The Unix mode of an entry, from two fields of the central directory.
uint32_t zipEntryMode(uint32_t versionMadeBy, uint32_t externalAttributes);

// Sets the three times: from the extended timestamp in the local extra field as far as that has them, else from the DOS
// date and time. The field may be damaged in any way.
void setZipEntryTimes(ZIPENTRY& entry, uint32_t dosDateAndTime, std::span<const unsigned char> extraField);

// Reads a DOS date and time as local time.
uint32_t dosdatetime2filetime(uint16_t date, uint16_t time);

// A file time is seconds since the Epoch on this platform, so these two change nothing.
inline void LocalFileTimeToFileTime(const uint32_t* in, uint32_t* out) {
  *out = *in;
}
inline uint32_t timet2filetime(uint32_t seconds) {
  return seconds;
}
