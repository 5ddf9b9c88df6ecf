#include "agent/SupportArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "agent/StartupResult.h"
#include "foundation/InterProcessMutex.h"
#include "foundation/Version.h"
#include "options/Options.h"
#include "platform/FileUtils.h"
#include "platform/ProcessInfo.h"
#include "platform/TemporaryFile.h"

namespace {

constexpr int MUTEX_KEY = 0x42341492;
constexpr std::chrono::seconds MUTEX_PATIENCE{3};
constexpr mode_t ARCHIVE_MODE = 0644;

bool isTrustworthy(const struct stat& file) {
  return S_ISREG(file.st_mode) && (file.st_uid == geteuid() || file.st_uid == 0) &&
         (file.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool holdsOurArchive(int fd, const struct stat& file) {
  RVector<unsigned char> bytes;
  return file.st_size == std::ssize(ourCallbackJar.bytes) && readFile(fd, &bytes) &&
         std::ranges::equal(bytes, ourCallbackJar.bytes);
}

bool tryToReuse(const RString& path) {
  // Whoever got there first may have left a link or a FIFO.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!file.isOpen() || fstat(file.get(), &status) != 0 || !isTrustworthy(status)) return false;

  if (holdsOurArchive(file.get(), status)) {
    Logger::message(concat("Reusing existing jar file: ", path));
    return true;
  }
  if (ourOptions.isInternalOption("_skip_callback_jar_verification")) {
    Logger::message(concat("_skip_callback_jar_verification specified, using provided jar file: ", path));
    return true;
  }
  return false;
}

bool exists(const RString& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// Answers the empty path that stands for a failure.
RString reportFailure(const char* what, const RString& path) {
  printCannotStart(concat(what, path,
                          "; to set alternate location for the file, use startup option 'tmpdir=<directory>'. To learn "
                          "how to specify a startup option, read ",
                          STARTUP_OPTIONS_HELP_ADDRESS));
  return "";
}

RString createArchive(const RString& stem, const RString& sharedPath) {
  TemporaryFile file(concat(stem, '-', r_getpid()), ".jar");
  const auto bytes = ourCallbackJar.bytes;
  if (!file.isOpen() || !writeFully(file.fd(), bytes.data(), bytes.size()) || fchmod(file.fd(), ARCHIVE_MODE) != 0 ||
      !file.close()) {
    return reportFailure("failed to create jar file: ", sharedPath);
  }
  file.keep();

  // In a sticky directory only its owner can replace a file. Ours then serves this process alone.
  RString path = std::rename(file.path().c_str(), sharedPath.c_str()) == 0 ? sharedPath : file.path();
  Logger::message(concat("Jar file created: ", path));
  if (!FileDescriptor(openFileForRead(path)).isOpen()) return reportFailure("failed to open file for reading: ", path);
  return path;
}

}  // namespace

RString writeCallbackJar() {
  if (RString supplied = ourOptions.getInternalOption("_agent_cp"); !supplied.isEmpty()) return supplied;

  const RString stem = ourOptions.getTempFilePath(concat("zfx", ourCallbackJar.stamp));
  RString path = stem + ".jar";
  if (tryToReuse(path)) return path;

  // The rename is atomic, so the mutex only saves work, and a start need not wait long for it.
  InterProcessMutex mutex(MUTEX_KEY, "jar file");
  const InterProcessMutexHolder holder(&mutex, MUTEX_PATIENCE);
  if (!holder.isLocked()) {
    Logger::message(concat("warning: the mutex of the jar file was not released within ", MUTEX_PATIENCE.count(),
                           " s; going on without it"));
  }
  if (tryToReuse(path)) return path;
  if (exists(path)) Logger::message(concat("Jar file exists but has wrong size or content: ", path));
  return createArchive(stem, path);
}
