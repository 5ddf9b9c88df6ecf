#pragma once

#include <optional>

#include "foundation/RString.h"
#include "probes/ZipEntry.h"
#include "probes/ZipSource.h"

// The index that asks for the number of entries.
constexpr int ZIP_ENTRY_COUNT = -1;

// Reads one archive through minizip, and trusts nothing that the archive says. ZipArchive.h describes the calls.
class TUnzip {
 public:
  // The password may be null.
  explicit TUnzip(const char* password);
  ~TUnzip();

  TUnzip(const TUnzip&) = delete;
  TUnzip& operator=(const TUnzip&) = delete;

  ZipResult Open(const void* source, unsigned length, ZipSourceMode mode);
  ZipResult Get(int index, ZIPENTRY* entry);
  ZipResult Unzip(int index, void* buffer, unsigned length, unsigned* produced);

 private:
  static constexpr int NO_ENTRY = -1;

  bool moveTo(int index);
  ZipResult readRecord(ZIPENTRY& entry);
  ZipResult readLocalExtraField(RVector<unsigned char>& field);
  ZipResult openEntry(int index);
  bool closeEntry();
  ZipResult extractionFailure() const;

  std::optional<RString> myPassword;
  void* myArchive = nullptr;   // minizip's
  LUFILE* mySource = nullptr;  // closed with the archive
  int myCount = 0;
  int myReachableCount = 0;   // less than myCount once the central directory has proved damaged
  int myPosition = NO_ENTRY;  // where minizip stands

  int myOpenEntry = NO_ENTRY;
  bool myOpenEntryIsEncrypted = false;

  std::optional<ZIPENTRY> myLastRecord;
};
