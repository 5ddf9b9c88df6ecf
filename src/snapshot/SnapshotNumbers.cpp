#include "snapshot/SnapshotNumbers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>

#include "platform/FileDescriptor.h"
#include "platform/FileUtils.h"
#include "platform/Users.h"

namespace {

constexpr std::string_view PART_SUFFIX = ".part";
// At most 10^18 - 1, which leaves an int64_t room to count on from it.
constexpr size_t MOST_DIGITS = 18;
constexpr int64_t NONE = -1;

using DirectoryStream = std::unique_ptr<DIR, int (*)(DIR*)>;

// The number that an entry's name gives the snapshot's name, or NONE for a name of another kind.
int64_t numberOf(std::string_view entry, std::string_view name, std::string_view extension) {
  if (!entry.starts_with(name)) return NONE;
  std::string_view rest = entry.substr(name.size());
  if (rest.ends_with(PART_SUFFIX)) rest.remove_suffix(PART_SUFFIX.size());
  if (!rest.ends_with(extension)) return NONE;
  rest.remove_suffix(extension.size());
  if (rest.empty()) return 0;
  if (!rest.starts_with('-')) return NONE;
  rest.remove_prefix(1);
  if (rest.empty() || rest.size() > MOST_DIGITS) return NONE;
  int64_t number = 0;
  for (const char digit : rest) {
    if (digit < '0' || digit > '9') return NONE;
    number = number * 10 + (digit - '0');
  }
  return number;
}

DirectoryStream listDirectory(const RString& path) {
  const FileDescriptor located(openOutputDirectory(path));
  if (!located.isOpen()) return {nullptr, &closedir};
  FileDescriptor listed(TEMP_FAILURE_RETRY(openat(located.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  DirectoryStream stream(listed.isOpen() ? fdopendir(listed.get()) : nullptr, &closedir);
  if (stream) listed.release();
  return stream;
}

}  // namespace

int64_t highestOwnSnapshotNumber(const RString& directory, std::string_view name, std::string_view extension) {
  const DirectoryStream stream = listDirectory(directory);
  int64_t highest = NONE;
  if (!stream) return highest;
  for (int listed = 0; listed < MOST_LISTED_ENTRIES; listed++) {
    const dirent* entry = readdir(stream.get());
    if (entry == nullptr) break;
    const int64_t number = numberOf(entry->d_name, name, extension);
    // Only a number higher than all before is looked at: in the order of a directory's entries, few are.
    struct stat status {};
    if (number > highest && fstatat(dirfd(stream.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        isOwnUser(status.st_uid)) {
      highest = number;
    }
  }
  return highest;
}

bool isOwnSnapshotName(const RString& path) {
  for (const RString& name : {path, concat(path, PART_SUFFIX)}) {
    struct stat status {};
    if (lstat(name.c_str(), &status) == 0 && isOwnUser(status.st_uid)) return true;
  }
  return false;
}
