#include "snapshot/FileMemoryMapper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "foundation/Logger.h"
#include "options/Options.h"
#include "platform/FileUtils.h"

namespace {

int64_t roundDown(int64_t value, int64_t multiple) {
  return value - value % multiple;
}

int64_t roundUp(int64_t value, int64_t multiple) {
  return roundDown(value + multiple - 1, multiple);
}

int getWindowSize(int osPageSize) {
  constexpr int DEFAULT_KIB = 64;
  const int kib = ourOptions.getInternalInt("_page_size", 0);
  const int64_t requested = int64_t{kib > 0 ? kib : DEFAULT_KIB} * 1024;
  return static_cast<int>(roundDown(std::clamp<int64_t>(requested, osPageSize, INT_MAX), osPageSize));
}

int getWindowLimit() {
  constexpr int DEFAULT_LIMIT = 16;
  const int limit = ourOptions.getInternalInt("_page_count", 0);
  return limit > 0 ? limit : DEFAULT_LIMIT;
}

RString formatBytesAndMB(int64_t bytes) {
  return concat(bytes, " (", bytes / (1 << 20), " MB)");
}

}  // namespace

FileMemoryMapper::FileMemoryMapper(const RString& path, int64_t regionStart, int64_t regionEnd)
    : myFileSize(getFileSize(path)),
      myRegionStart(regionStart),
      myRegionEnd(regionEnd == END_OF_FILE ? myFileSize : regionEnd),
      myOsPageSize(static_cast<int>(sysconf(_SC_PAGESIZE))),
      myWindowSize(getWindowSize(myOsPageSize)),
      myWindowLimit(getWindowLimit()) {
  if (myFileSize <= 0) {
    Logger::message(concat("FileMemoryMapper: error: ", path, "\n invalid length=", myFileSize));
    return;
  }
  logGeometry(path);
  R_ASSERT(myRegionStart < myRegionEnd && myRegionEnd <= myFileSize);

  myFile = FileDescriptor(open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (myFile.isOpen()) {
    padLastOsPage();
  } else {
    Logger::message("FileMemoryMapper: file open failed");
  }
}

void FileMemoryMapper::logGeometry(const RString& path) const {
  const int64_t alignedStart = roundDown(myRegionStart, myOsPageSize);
  const int64_t alignedEnd = roundUp(myRegionEnd, myOsPageSize);
  RString text = concat("FileMemoryMapper: ", path, "\n length=", formatBytesAndMB(myFileSize));
  text.appendAll("\n start=", formatBytesAndMB(myRegionStart), " startAligned=", alignedStart);
  text.appendAll("\n end=", formatBytesAndMB(myRegionEnd), " endAligned=", alignedEnd);
  text.appendAll("\n regionSize=", formatBytesAndMB(alignedEnd - alignedStart));
  text.appendAll("\n osPageSize=", myOsPageSize, "\n page=", myWindowSize, "\n pageCount=", myWindowLimit);
  Logger::message(text);
}

// With real zeros: a store into a hole that the disk has no room for would raise SIGBUS.
void FileMemoryMapper::padLastOsPage() {
  const auto size = static_cast<size_t>(roundUp(myFileSize, myOsPageSize) - myFileSize);
  const RawArray<char> zeros = allocateRaw<char>(size, Fill::Zero);
  myFailed = lseek(myFile.get(), myFileSize, SEEK_SET) < 0 || !writeFully(myFile.get(), zeros.get(), size);
}

void FileMemoryMapper::close() {
  if (!isOpened()) return;
  for (const Page& window : myWindows) unmap(window.address);
  myWindows.clear();
  if (!setFileSize(myFile.get(), myFileSize)) myFailed = true;
  if (!myFile.close()) myFailed = true;
  Logger::message(concat("~FileMemoryMapper: ", myUnmapCount));
}

void FileMemoryMapper::put(int64_t offset, int64_t value, int size) {
  if (myFailed) return;
  if (offset < myRegionStart || offset > myRegionEnd - size) {
    Logger::error(concat("FileMemoryMapper: bad offset ", offset, " dataSize=", size));
  }

  // A value may lie across the edge of a window.
  while (size > 0) {
    const Page page = getPage(offset);
    if (page.address == nullptr) {
      myFailed = true;
      return;
    }
    for (; size > 0 && offset - page.offset < myWindowSize; offset++) {
      page.address[offset - page.offset] = static_cast<unsigned char>(value >> 8 * --size);
    }
  }
}

FileMemoryMapper::Page FileMemoryMapper::getPage(int64_t offset) {
  for (Page& window : myWindows) {
    if (offset < window.offset || offset - window.offset >= myWindowSize) continue;
    std::rotate(myWindows.begin(), &window, &window + 1);
    return myWindows[0];
  }

  if (myWindows.size() == myWindowLimit) unmap(myWindows.pop().address);
  Page page{roundDown(offset, myWindowSize)};
  // A 32-bit process may be short of address space, and the other windows hold some.
  while ((page.address = map(page.offset)) == nullptr) {
    if (myWindows.isEmpty()) return {};
    unmap(myWindows.pop().address);
  }
  myWindows.insert(0, page);
  return page;
}

unsigned char* FileMemoryMapper::map(int64_t offset) {
  void* address = mmap(nullptr, myWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, myFile.get(), offset);
  if (address == MAP_FAILED) return nullptr;

  // A copy-on-write file system needs room even to overwrite. Asked this way, the kernel answers a lack of it with an
  // error and not with SIGBUS, and it saves a fault per page. Before Linux 5.14 the advice is unknown.
  const auto backedSize = static_cast<size_t>(std::min<int64_t>(myWindowSize, myFileSize - offset));
  if (TEMP_FAILURE_RETRY(madvise(address, backedSize, MADV_POPULATE_WRITE)) != 0 && errno != EINVAL) {
    munmap(address, myWindowSize);
    return nullptr;
  }
  return static_cast<unsigned char*>(address);
}

// Also runs in the destructor, so a failure must not throw.
void FileMemoryMapper::unmap(unsigned char* address) {
  myUnmapCount++;
  if (munmap(address, myWindowSize) != 0) myFailed = true;
}
