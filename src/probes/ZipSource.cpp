#include "probes/ZipSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

LUFILE* lufopen(const void* source, unsigned length, ZipSourceMode mode, ZipResult* result) {
  auto file = std::make_unique<LUFILE>();
  switch (mode) {
    case ZipSourceMode::Memory:
      file->buffer = static_cast<const unsigned char*>(source);
      file->length = length;
      *result = ZipResult::Ok;
      return file.release();
    case ZipSourceMode::Stream:
      file->stream = static_cast<FILE*>(const_cast<void*>(source));
      break;
    case ZipSourceMode::FileName:
      file->stream = fopen(static_cast<const char*>(source), "rbe");
      file->mustClose = true;
      break;
    default:
      *result = ZipResult::BadArguments;
      return nullptr;
  }
  if (file->stream == nullptr) {
    *result = ZipResult::NoFile;
    return nullptr;
  }
  const int64_t position = GetFilePosU(file->stream);
  file->canSeek = position >= 0;
  file->initialOffset = file->canSeek ? position : 0;
  *result = ZipResult::Ok;
  return file.release();
}

int lufclose(LUFILE* source) {
  if (source == nullptr) return -1;
  if (source->mustClose) fclose(source->stream);
  delete source;
  return 0;
}

bool luferror(const LUFILE*) {
  return false;
}

int64_t luftell(const LUFILE* source) {
  if (source->stream == nullptr) return source->position;
  return source->canSeek ? GetFilePosU(source->stream) - source->initialOffset : 0;
}

int lufseek(LUFILE* source, int64_t offset, int whence) {
  if (!source->canSeek) return ESPIPE;
  if (source->stream != nullptr) {
    if (whence == SEEK_SET && __builtin_add_overflow(offset, source->initialOffset, &offset)) return EINVAL;
    return fseeko(source->stream, offset, whence);
  }

  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : source->length;
  if (offset < -base || offset > source->length - base) return EINVAL;
  source->position = static_cast<uint32_t>(base + offset);
  return 0;
}

size_t lufread(void* buffer, size_t size, size_t count, LUFILE* source) {
  if (source->stream != nullptr) return fread(buffer, size, count, source->stream);
  if (size == 0) return 0;

  const size_t left = source->length - source->position;
  const size_t bytes = count > left / size ? left : size * count;
  std::copy_n(source->buffer + source->position, bytes, static_cast<unsigned char*>(buffer));
  source->position += static_cast<uint32_t>(bytes);
  return bytes / size;
}

int64_t GetFilePosU(FILE* stream) {
  struct stat status {};
  return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode) ? ftello(stream) : -1;
}
