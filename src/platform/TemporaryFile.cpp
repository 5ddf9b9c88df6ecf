#include "platform/TemporaryFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/Clocks.h"

namespace {

constexpr int MAX_ATTEMPTS = 100;
constexpr mode_t PRIVATE_MODE = 0600;

// Random, so that nobody can take all our names in advance. The clock stands in if the kernel has nothing to give.
int64_t makeNameNumber() {
  uint32_t number = 0;
  return getrandom(&number, sizeof number, GRND_NONBLOCK) == sizeof number ? number : getTimeNs();
}

}  // namespace

TemporaryFile::TemporaryFile(const RString& pathPrefix, const char* suffix) {
  for (int attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
    myPath = attempt == 0 ? pathPrefix + suffix : concat(pathPrefix, '_', makeNameNumber(), suffix);
    myFile = FileDescriptor(open(myPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_MODE));
    if (isOpen() || (errno != EEXIST && errno != EINTR)) {
      break;
    }
  }
  myOwnsName = isOpen();
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : myPath(std::move(other.myPath)),
      myFile(std::move(other.myFile)),
      myOwnsName(std::exchange(other.myOwnsName, false)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    remove();
    myPath = std::move(other.myPath);
    myFile = std::move(other.myFile);
    myOwnsName = std::exchange(other.myOwnsName, false);
  }
  return *this;
}

void TemporaryFile::remove() noexcept {
  if (std::exchange(myOwnsName, false)) {
    unlink(myPath.c_str());
  }
}
