#include "probes/TUnzip.h"

#include <minizip/unzip.h>

#include <climits>

namespace {

constexpr int64_t MIN_DIRECTORY_RECORD_SIZE = 46;
constexpr uLong FLAG_ENCRYPTED = 0x1;

LUFILE* asSource(voidpf stream) {
  return static_cast<LUFILE*>(stream);
}

// What minizip takes for a file name is the source itself, already open.
zlib_filefunc64_def sourceCallbacks() {
  zlib_filefunc64_def callbacks{};
  callbacks.zopen64_file = [](voidpf, const void* source, int) { return const_cast<void*>(source); };
  callbacks.zread_file = [](voidpf, voidpf stream, void* buffer, uLong size) -> uLong {
    return lufread(buffer, 1, size, asSource(stream));
  };
  callbacks.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T { return luftell(asSource(stream)); };
  callbacks.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
    static_assert(ZLIB_FILEFUNC_SEEK_SET == SEEK_SET && ZLIB_FILEFUNC_SEEK_CUR == SEEK_CUR &&
                  ZLIB_FILEFUNC_SEEK_END == SEEK_END);
    return lufseek(asSource(stream), static_cast<int64_t>(offset), origin);
  };
  callbacks.zclose_file = [](voidpf, voidpf stream) { return lufclose(asSource(stream)); };
  callbacks.zerror_file = [](voidpf, voidpf stream) -> int { return luferror(asSource(stream)); };
  return callbacks;
}

int32_t narrowSize(ZPOS64_T size) {
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

}  // namespace

TUnzip::TUnzip(const char* password) {
  if (password != nullptr) myPassword = password;
}

TUnzip::~TUnzip() {
  if (myArchive != nullptr) unzClose(myArchive);
}

ZipResult TUnzip::Open(const void* source, unsigned length, ZipSourceMode mode) {
  if (myArchive != nullptr) return ZipResult::AlreadyOpen;
  if (source == nullptr) return ZipResult::BadArguments;
  if (mode == ZipSourceMode::Stream && GetFilePosU(static_cast<FILE*>(const_cast<void*>(source))) < 0) {
    return ZipResult::CannotSeek;
  }

  ZipResult result = ZipResult::Ok;
  mySource = lufopen(source, length, mode, &result);
  if (mySource == nullptr) return result;
  const int64_t size = lufseek(mySource, 0, SEEK_END) == 0 ? luftell(mySource) : 0;

  zlib_filefunc64_def callbacks = sourceCallbacks();
  myArchive = unzOpen2_64(mySource, &callbacks);  // closes the source if it fails
  if (myArchive == nullptr) return ZipResult::NoFile;

  // The archive may claim any number of entries.
  unz_global_info64 info{};
  unzGetGlobalInfo64(myArchive, &info);
  const auto room = static_cast<ZPOS64_T>(std::min<int64_t>(size / MIN_DIRECTORY_RECORD_SIZE, INT_MAX));
  myCount = myReachableCount = static_cast<int>(std::min(info.number_entry, room));
  return ZipResult::Ok;
}

ZipResult TUnzip::Get(int index, ZIPENTRY* entry) {
  if (index < ZIP_ENTRY_COUNT || index >= myCount) return ZipResult::BadArguments;
  closeEntry();
  if (index == ZIP_ENTRY_COUNT) {
    *entry = {.index = myCount};
    return ZipResult::Ok;
  }

  if (!myLastRecord || myLastRecord->index != index) {
    if (!moveTo(index)) return ZipResult::Corrupt;
    ZIPENTRY record{.index = index};
    if (const ZipResult result = readRecord(record); result != ZipResult::Ok) return result;
    myLastRecord = record;
  }
  *entry = *myLastRecord;
  return ZipResult::Ok;
}

ZipResult TUnzip::Unzip(int index, void* buffer, unsigned length, unsigned* produced) {
  if (index < 0 || index >= myCount || buffer == nullptr || length == 0) return ZipResult::BadArguments;
  if (index != myOpenEntry) {
    if (const ZipResult result = openEntry(index); result != ZipResult::Ok) return result;
  }

  const int count = unzReadCurrentFile(myArchive, buffer, std::min<unsigned>(length, INT_MAX));
  const bool isComplete = count >= 0 && unzeof(myArchive) == 1;
  if (count > 0) *produced = count;
  if (count > 0 && !isComplete) return ZipResult::More;

  return closeEntry() && isComplete ? ZipResult::Ok : extractionFailure();
}

// A wrong password shows only as garbage.
ZipResult TUnzip::extractionFailure() const {
  return myOpenEntryIsEncrypted ? ZipResult::WrongPassword : ZipResult::InflateFailed;
}

bool TUnzip::moveTo(int index) {
  if (index >= myReachableCount) return false;
  if (myPosition > index) myPosition = NO_ENTRY;
  for (; myPosition < index; myPosition++) {
    if ((myPosition == NO_ENTRY ? unzGoToFirstFile(myArchive) : unzGoToNextFile(myArchive)) != UNZ_OK) {
      myReachableCount = myPosition + 1;
      myPosition = NO_ENTRY;
      return false;
    }
  }
  return true;
}

ZipResult TUnzip::readRecord(ZIPENTRY& entry) {
  // minizip does not end a name that fills the room it is given.
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(myArchive, &info, entry.name, sizeof(entry.name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return ZipResult::Corrupt;
  }
  RVector<unsigned char> extraField;
  if (const ZipResult result = readLocalExtraField(extraField); result != ZipResult::Ok) return result;

  entry.attr = zipEntryMode(static_cast<uint32_t>(info.version), static_cast<uint32_t>(info.external_fa));
  setZipEntryTimes(entry, static_cast<uint32_t>(info.dosDate), extraField);
  entry.comp_size = narrowSize(info.compressed_size);
  entry.unc_size = narrowSize(info.uncompressed_size);
  return ZipResult::Ok;
}

ZipResult TUnzip::readLocalExtraField(RVector<unsigned char>& field) {
  // Opening the entry checks its local header; raw, it sets up no inflater. The field lies just before the data.
  // minizip's own way to read it is wrong for an archive behind a prefix, such as a launch script.
  constexpr int RAW = 1;
  if (unzOpenCurrentFile2(myArchive, nullptr, nullptr, RAW) != UNZ_OK) return ZipResult::Corrupt;
  const int size = unzGetLocalExtrafield(myArchive, nullptr, 0);
  const auto start = static_cast<int64_t>(unzGetCurrentFileZStreamPos64(myArchive) - size);
  unzCloseCurrentFile(myArchive);
  if (size <= 0) return ZipResult::Ok;

  field.resize(size);
  const bool isRead = lufseek(mySource, start, SEEK_SET) == 0 && lufread(field.data(), size, 1, mySource) == 1;
  return isRead ? ZipResult::Ok : ZipResult::ReadFailed;
}

ZipResult TUnzip::openEntry(int index) {
  closeEntry();
  unz_file_info64 info{};
  if (!moveTo(index) || unzGetCurrentFileInfo64(myArchive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return ZipResult::InflateFailed;
  }

  // Given a password, minizip deciphers even an entry that is not encrypted. As most systems build it, it takes none.
  myOpenEntryIsEncrypted = (info.flag & FLAG_ENCRYPTED) != 0;
  if (myOpenEntryIsEncrypted && !myPassword) return ZipResult::WrongPassword;
  if (unzOpenCurrentFilePassword(myArchive, myOpenEntryIsEncrypted ? myPassword->c_str() : nullptr) != UNZ_OK) {
    return extractionFailure();
  }
  myOpenEntry = index;
  return ZipResult::Ok;
}

// False if the entry was read to its end and has the wrong checksum.
bool TUnzip::closeEntry() {
  return std::exchange(myOpenEntry, NO_ENTRY) == NO_ENTRY || unzCloseCurrentFile(myArchive) == UNZ_OK;
}
