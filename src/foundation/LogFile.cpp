#include "foundation/LogFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "foundation/ErrorTexts.h"
#include "foundation/RVector.h"
#include "platform/FileSearch.h"
#include "platform/FileUtils.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr std::string_view EXTENSION = ".log";
constexpr mode_t FILE_MODE = 0644;

// Enough to step over files that other users have left, and still quick in a directory that takes no files at all.
constexpr int MAX_FAILED_OPENS = 100;

// The directory is missing, or is not one, or gives every file that we create to somebody else, or takes no new file
// at all, or the name is too long, as the next, longer one would be: no other name would do better, and the user hears
// of the first, which is the log's name. Sets the failure to why no name can serve.
bool isDirectoryUnusable(OpenedLogFile& file) {
  const int error = errno;
  struct stat name {};
  const bool failsEveryName = error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EROFS ||
                              error == ENOSPC || error == EDQUOT ||
                              (error == EACCES && lstat(file.path.c_str(), &name) != 0 && errno == ENOENT);
  if (failsEveryName && file.failure.isEmpty()) file.failure = describeErrorNumber(error);
  // The directories on the way exist, so where the whole path is short enough, the name itself is too long.
  file.isNameTooLong = error == ENAMETOOLONG && file.path.length() < PATH_MAX;
  errno = error;
  return !file.failure.isEmpty();
}

// The n of "<anything>.<n>.log", or 0.
int getFileNumber(std::string_view name) {
  if (!name.ends_with(EXTENSION)) {
    return 0;
  }
  name.remove_suffix(EXTENSION.size());
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return 0;
  }
  name.remove_prefix(dot + 1);
  int number = 0;
  const char* end = name.data() + name.size();
  return std::from_chars(name.data(), end, number).ptr == end ? number : 0;
}

int findHighestFileNumber(const RString& directory, const RString& sessionName) {
  RVectorSafe<RString> names;
  FileSearch::listFiles(directory, &names);
  int highest = 1;
  for (const RString& name : names) {
    if (name.startsWith(sessionName.c_str())) {
      highest = std::max(highest, getFileNumber(name.view()));
    }
  }
  return highest;
}

// Only a regular file of our own, so that nobody who can write the directory can plant a link or a FIFO there to
// take the log or stop the JVM. A file over the limit is left alone, and sets isFull.
FILE* openForAppending(const RString& path, int64_t sizeLimit, RString* failure, bool* isFull = nullptr) {
  bool isNewFileForeign = false;
  FileDescriptor file(openOwnRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, FILE_MODE, &isNewFileForeign));
  if (isNewFileForeign) {
    *failure = "the file system gives the files that this user creates there another owner";
    errno = EPERM;
  }
  if (!file.isOpen()) return nullptr;
  const off_t size = lseek(file.get(), 0, SEEK_END);
  if (size > sizeLimit) {
    if (isFull != nullptr) *isFull = true;
    return nullptr;
  }
  FILE* stream = fdopen(file.get(), "a");
  if (stream != nullptr) file.release();
  return stream;
}

}  // namespace

RString toFileNamePart(const RString& name) {
  constexpr std::string_view FORBIDDEN = "\\/<>|\":?*";
  RString cleaned;
  for (const char c : name.view()) {
    const bool isAllowed = static_cast<unsigned char>(c) >= ' ' && FORBIDDEN.find(c) == std::string_view::npos;
    cleaned.appendChar(isAllowed ? c : '-');
  }
  return cleaned;
}

// The directory, as the place that failed, once every name that could be tried has been.
void describeAllTaken(const RString& directory, OpenedLogFile* file) {
  file->path = directory;
  file->failure = concat("the ", MAX_FAILED_OPENS, " names that the log tried there are taken");
}

OpenedLogFile openProcessLogFile(const RString& directory, const RString& sessionName) {
  const RString pathPrefix = concat(directory, '/', toFileNamePart(sessionName), '-', r_getpid());
  OpenedLogFile file;
  for (int opens = 0; file.stream == nullptr && opens < MAX_FAILED_OPENS; opens++) {
    file.path = opens == 0 ? concat(pathPrefix, EXTENSION) : concat(pathPrefix, '-', opens + 1, EXTENSION);
    file.stream = openForAppending(file.path, INT64_MAX, &file.failure);
    if (file.stream == nullptr && isDirectoryUnusable(file)) return file;
  }
  if (file.stream == nullptr) describeAllTaken(directory, &file);
  return file;
}

OpenedLogFile openUnitedLogFile(const RString& directory, const RString& sessionName, int64_t sizeLimit) {
  const RString pathPrefix = concat(directory, '/', toFileNamePart(sessionName), '.');
  OpenedLogFile file;
  int64_t number = findHighestFileNumber(directory, sessionName);
  for (int opens = 0; file.stream == nullptr && opens < MAX_FAILED_OPENS; number++) {
    file.path = concat(pathPrefix, number, EXTENSION);
    bool isFull = false;
    file.stream = openForAppending(file.path, sizeLimit, &file.failure, &isFull);
    if (file.stream == nullptr && !isFull && isDirectoryUnusable(file)) return file;
    if (!isFull) opens++;
  }
  if (file.stream == nullptr) describeAllTaken(directory, &file);
  return file;
}
