#include "snapshot/FileMemoryMapper.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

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

// Counted from the most significant of the value's low `size` bytes.
unsigned char getByte(int64_t value, int size, int index) {
  return static_cast<unsigned char>(value >> 8 * (size - 1 - index));
}

RString formatBytesAndMB(int64_t bytes) {
  return concat(bytes, " (", bytes / (1 << 20), " MB)");
}

}  // namespace

FileMemoryMapper::FileMemoryMapper(int fd, const RString& name, int64_t regionStart, int64_t regionEnd)
    : myFileSize(getFileSize(fd)),
      myRegionStart(regionStart),
      myRegionEnd(regionEnd == END_OF_FILE ? myFileSize : regionEnd),
      myOsPageSize(static_cast<int>(sysconf(_SC_PAGESIZE))),
      myWindowSize(getWindowSize(myOsPageSize)),
      myWindowLimit(getWindowLimit()),
      myFd(fd) {
  if (myFileSize <= 0) {
    Logger::message(concat("FileMemoryMapper: error: ", name, "\n invalid length=", myFileSize));
    return;
  }
  logGeometry(name);
  R_ASSERT(myRegionStart < myRegionEnd && myRegionEnd <= myFileSize);
  myIsOpened = true;
  padLastOsPage();
}

void FileMemoryMapper::logGeometry(const RString& name) const {
  const int64_t alignedStart = roundDown(myRegionStart, myOsPageSize);
  const int64_t alignedEnd = roundUp(myRegionEnd, myOsPageSize);
  RString text = concat("FileMemoryMapper: ", name, "\n length=", formatBytesAndMB(myFileSize));
  text.appendAll("\n start=", formatBytesAndMB(myRegionStart), " startAligned=", alignedStart);
  text.appendAll("\n end=", formatBytesAndMB(myRegionEnd), " endAligned=", alignedEnd);
  text.appendAll("\n regionSize=", formatBytesAndMB(alignedEnd - alignedStart));
  text.appendAll("\n osPageSize=", myOsPageSize, "\n page=", myWindowSize, "\n pageCount=", myWindowLimit);
  Logger::message(text);
}

// With real zeros: a store into a hole that the disk has no room for would raise SIGBUS.
void FileMemoryMapper::padLastOsPage() {
  const auto size = static_cast<size_t>(roundUp(myFileSize, myOsPageSize) - myFileSize);
  writeAt(myFileSize, allocateRaw<char>(size, Fill::Zero).get(), size);
}

void FileMemoryMapper::close() {
  if (!std::exchange(myIsOpened, false)) return;
  for (const Page& window : myWindows) unmap(window.address);
  myWindows.clear();
  if (!setFileSize(myFd, myFileSize)) myFailed = true;
  Logger::message(concat("~FileMemoryMapper: ", myUnmapCount));
}

void FileMemoryMapper::checkBounds(int64_t offset, int size) const {
  if (offset < myRegionStart || offset > myRegionEnd - size) {
    Logger::error(concat("FileMemoryMapper: bad offset ", offset, " dataSize=", size));
  }
}

// Byte by byte, because a value may lie across the edge of a window.
void FileMemoryMapper::put(int64_t offset, int64_t value, int size) {
  if (myFailed) return;
  checkBounds(offset, size);
  for (int i = 0; i < size && !myFailed; i++, offset++) {
    const Page page = getPage(offset);
    myFailed = page.address == nullptr || !makeWritable(page, offset);
    if (!myFailed) page.address[offset - page.offset] = getByte(value, size, i);
  }
}

void FileMemoryMapper::putAll(std::span<const Write> writes) {
  constexpr size_t MANY = 16;
  while (!writes.empty() && !myFailed) {
    const int64_t windowEnd = roundDown(writes.front().offset(), myWindowSize) + myWindowSize;
    const auto end = std::ranges::find_if(writes, [&](const Write& write) { return write.offset() >= windowEnd; });
    const std::span inWindow(writes.begin(), end);
    if (inWindow.size() >= MANY) {
      rewrite(inWindow);
    } else {
      for (const Write& write : inWindow) put(write.offset(), write.value, write.size());
    }
    writes = writes.subspan(inWindow.size());
  }
}

void FileMemoryMapper::rewrite(std::span<const Write> writes) {
  const int64_t start = writes.front().offset();
  const auto length = static_cast<int>(writes.back().offset() + writes.back().size() - start);
  checkBounds(start, length);
  myCopy.resize(length);
  myFailed = TEMP_FAILURE_RETRY(pread(myFd, myCopy.data(), length, start)) != length;
  if (myFailed) return;

  for (const Write& write : writes) {
    const auto position = static_cast<int>(write.offset() - start);
    for (int i = 0; i < write.size(); i++) myCopy[position + i] = getByte(write.value, write.size(), i);
  }
  writeAt(start, myCopy.data(), length);
}

void FileMemoryMapper::writeAt(int64_t offset, const void* bytes, size_t size) {
  if (lseek(myFd, offset, SEEK_SET) < 0 || !writeFully(myFd, bytes, size)) myFailed = true;
}

// A copy-on-write file system needs room even to overwrite. Asked this way, the kernel answers a lack of it with an
// error and not with SIGBUS. Before Linux 5.14 the advice is unknown.
bool FileMemoryMapper::makeWritable(const Page& window, int64_t offset) {
  const int64_t osPage = roundDown(offset, myOsPageSize);
  if (std::exchange(myWritableOsPage, osPage) == osPage) return true;
  unsigned char* address = window.address + (osPage - window.offset);
  return TEMP_FAILURE_RETRY(madvise(address, myOsPageSize, MADV_POPULATE_WRITE)) == 0 || errno == EINVAL;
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
  void* address = mmap(nullptr, myWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, myFd, offset);
  return address != MAP_FAILED ? static_cast<unsigned char*>(address) : nullptr;
}

// Also runs in the destructor, so a failure must not throw.
void FileMemoryMapper::unmap(unsigned char* address) {
  myUnmapCount++;
  if (munmap(address, myWindowSize) != 0) myFailed = true;
}
