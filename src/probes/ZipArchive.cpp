#include "probes/ZipArchive.h"

namespace {

TUnzipHandleData* open(const void* source, unsigned length, ZipSourceMode mode, const char* password) {
  std::unique_ptr<TUnzipHandleData> zip(new TUnzipHandleData{.reader = TUnzip(password)});
  const ZipResult result = lasterrorU = zip->reader.Open(source, length, mode);
  return result == ZipResult::Ok ? zip.release() : nullptr;
}

template <typename Call>
ZipResult withHandle(const TUnzipHandleData* zip, Call call) {
  if (zip == nullptr) return lasterrorU = ZipResult::BadArguments;
  return lasterrorU = IsZipHandleU(zip) ? call() : ZipResult::NotAReader;
}

}  // namespace

TUnzipHandleData* OpenZip(const char* path, const char* password) {
  return open(path, 0, ZipSourceMode::FileName, password);
}

TUnzipHandleData* OpenZip(const void* buffer, unsigned length, const char* password) {
  return open(buffer, length, ZipSourceMode::Memory, password);
}

ZipResult CloseZipU(TUnzipHandleData* zip) {
  return withHandle(zip, [&] {
    delete zip;
    return ZipResult::Ok;
  });
}

bool IsZipHandleU(const TUnzipHandleData* zip) {
  return zip != nullptr && zip->kind == TUnzipHandleData::READER;
}

ZipResult GetZipItem(TUnzipHandleData* zip, int index, ZIPENTRY* entry) {
  *entry = {};
  return withHandle(zip, [&] { return zip->reader.Get(index, entry); });
}

ZipResult UnzipItem(TUnzipHandleData* zip, int index, void* buffer, unsigned length, unsigned* produced) {
  *produced = 0;
  return withHandle(zip, [&] { return zip->reader.Unzip(index, buffer, length, produced); });
}

bool unzipEntryToVector(TUnzipHandleData* zip, int size, int index, RVector<unsigned char>* out) {
  // Memory is taken as bytes come, not on the archive's word.
  unsigned char chunk[1024];
  int64_t missing = size;
  ZipResult result = ZipResult::More;
  while (result == ZipResult::More && missing >= 0) {
    unsigned produced = 0;
    result = UnzipItem(zip, index, chunk, sizeof(chunk), &produced);
    out->append({chunk, produced});
    missing -= produced;
  }
  return result == ZipResult::Ok && missing == 0;
}
