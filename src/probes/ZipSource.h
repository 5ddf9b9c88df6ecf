#pragma once

#include <cstdint>
#include <cstdio>

// What a call of the archive reader answers.
enum class ZipResult : uint32_t {
  Ok = 0,
  NoFile = 0x200,   // it cannot be opened, or is no archive
  More = 0x600,     // the buffer is full, and more of the entry follows
  Corrupt = 0x700,  // an entry's headers are damaged, or disagree
  ReadFailed = 0x800,
  WrongPassword = 0x1000,
  BadArguments = 0x10000,
  NotAReader = 0x80000,
  AlreadyOpen = 0x1000000,
  CannotSeek = 0x2000000,
  InflateFailed = 0x5000000,  // also for content that has not the promised length or checksum
};

enum class ZipSourceMode {
  Stream = 1,    // an open FILE, which stays the caller's; the archive starts at its position
  FileName = 2,  // a path
  Memory = 3,    // bytes, which must outlive the source
};

// The bytes of an archive, read like a stdio stream. One thread at a time.
struct LUFILE {
  FILE* stream = nullptr;  // null for memory
  bool canSeek = true;
  bool mustClose = false;
  int64_t initialOffset = 0;

  const unsigned char* buffer = nullptr;
  uint32_t length = 0;
  uint32_t position = 0;  // never above the length
};

// Null on failure. `length` counts only for memory.
LUFILE* lufopen(const void* source, unsigned length, ZipSourceMode mode, ZipResult* result);
// Frees the source. 0, or -1 for null.
int lufclose(LUFILE* source);
// Always false: a failure shows as a short read.
bool luferror(const LUFILE* source);
int64_t luftell(const LUFILE* source);
// 0 on success. Memory refuses a position outside its bytes.
int lufseek(LUFILE* source, int64_t offset, int whence);
// The number of whole items read.
size_t lufread(void* buffer, size_t size, size_t count, LUFILE* source);

// -1 unless the stream is a regular file.
int64_t GetFilePosU(FILE* stream);
