#pragma once

#include <atomic>
#include <memory>

#include "foundation/RVector.h"
#include "probes/TUnzip.h"

// Reads the archives on the probe class path. A handle is for one thread at a time. A damaged archive shows in the
// result codes, and a null handle is BadArguments; nothing is logged.

struct TUnzipHandleData {
  static constexpr int READER = 1;

  int kind = READER;
  TUnzip reader;
};

// The result of the latest call on any thread.
inline std::atomic<ZipResult> lasterrorU{ZipResult::Ok};

// Null on failure. The password may be null. Memory must outlive the handle.
TUnzipHandleData* OpenZip(const char* path, const char* password);
TUnzipHandleData* OpenZip(const void* buffer, unsigned length, const char* password);
ZipResult CloseZipU(TUnzipHandleData* zip);
bool IsZipHandleU(const TUnzipHandleData* zip);

// The record of an entry or, for ZIP_ENTRY_COUNT, the number of entries in its `index`. After a failure it is empty.
ZipResult GetZipItem(TUnzipHandleData* zip, int index, ZIPENTRY* entry);

// Inflates the next `*produced` bytes of an entry. More asks for another call; Ok means that the entry has ended, with
// the right length and checksum. A call for another index, or of GetZipItem, makes the entry start over.
ZipResult UnzipItem(TUnzipHandleData* zip, int index, void* buffer, unsigned length, unsigned* produced);

// Appends the content of an entry to `out`. False unless it is sound and `size` bytes long.
bool unzipEntryToVector(TUnzipHandleData* zip, int size, int index, RVector<unsigned char>* out);

struct ZipCloser {
  void operator()(TUnzipHandleData* zip) const { CloseZipU(zip); }
};
using ZipHandle = std::unique_ptr<TUnzipHandleData, ZipCloser>;
