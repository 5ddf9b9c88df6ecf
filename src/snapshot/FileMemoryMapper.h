#pragma once

#include <cstdint>
#include <span>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// Writes small big-endian values anywhere into a region of an existing file, through a few mapped windows: at most
// "_page_count" (16) of "_page_size" (64) KiB each, however large the file is. One thread at a time.
class FileMemoryMapper {
 public:
  static constexpr int64_t END_OF_FILE = -1;

  // One put() of up to four bytes, in twelve.
  struct [[gnu::packed]] Write {
    static constexpr int MAX_SIZE = 4;

    int64_t offsetAndSize;
    uint32_t value;

    static Write of(int64_t offset, int64_t value, int size) {
      return {offset << 8 | size, static_cast<uint32_t>(value)};
    }
    int64_t offset() const { return offsetAndSize >> 8; }
    int size() const { return static_cast<uint8_t>(offsetAndSize); }
  };

  // Works on a file that is open for reading and writing, through that descriptor, which stays the caller's and must
  // outlive the mapper; the name is for the log. An empty region, or one that leaves the file, is fatal. An empty
  // file, or a descriptor that cannot be examined, is logged and leaves the mapper unopened.
  FileMemoryMapper(int fd, const RString& name, int64_t regionStart, int64_t regionEnd);
  ~FileMemoryMapper() { close(); }

  FileMemoryMapper(const FileMemoryMapper&) = delete;
  FileMemoryMapper& operator=(const FileMemoryMapper&) = delete;

  bool isOpened() const { return myIsOpened; }

  // Whether some value may not have reached the file, as on a full disk. From then on put() does nothing.
  bool hasFailed() const { return myFailed; }

  // Writes the low `size` bytes of the value. A place outside the region is fatal.
  void put(int64_t offset, int64_t value, int size);

  // The same for writes in ascending order that do not overlap. A window that gets many of them is read, changed and
  // written back instead of being mapped, since that is cheaper than a fault on each of its pages.
  void putAll(std::span<const Write> writes);

  // Gives the file back at its old size, and lets go of the descriptor. This too can fail.
  void close();

 private:
  struct Page {
    int64_t offset = 0;
    unsigned char* address = nullptr;
  };

  void logGeometry(const RString& name) const;
  void padLastOsPage();
  void checkBounds(int64_t offset, int size) const;
  void rewrite(std::span<const Write> writes);
  void writeAt(int64_t offset, const void* bytes, size_t size);
  bool makeWritable(const Page& window, int64_t offset);

  // The window that holds the offset, or one without an address.
  Page getPage(int64_t offset);
  unsigned char* map(int64_t offset);
  void unmap(unsigned char* address);

  const int64_t myFileSize;
  const int64_t myRegionStart;
  const int64_t myRegionEnd;
  const int myOsPageSize;
  const int myWindowSize;
  const int myWindowLimit;
  const int myFd;
  bool myIsOpened = false;
  RVector<Page, 16> myWindows;    // the most recently used first
  int64_t myWritableOsPage = -1;  // the offset of the one that was last made so
  RVector<unsigned char> myCopy;
  bool myFailed = false;
  int64_t myUnmapCount = 0;
};
