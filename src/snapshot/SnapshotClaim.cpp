#include "snapshot/SnapshotClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Immortal.h"
#include "foundation/RVector.h"
#include "platform/FileUtils.h"
#include "platform/SnapshotWriter.h"

namespace {

constexpr const char* PART_SUFFIX = ".part";
// A .part file that vanishes between the attempt to create it and the attempt to take it over is tried again.
constexpr int MOST_ATTEMPTS = 3;

struct HeldClaims {
  std::mutex lock;
  RVector<std::unique_ptr<SnapshotClaim>> claims;
};

HeldClaims& ourHeldClaims = immortal<HeldClaims>();

// A name in the directory of a claim.
struct Name {
  int directory;
  const RString& name;
};

bool exists(Name at) {
  struct stat status {};
  return fstatat(at.directory, at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Whether the name holds this very file, and not another put there meanwhile.
bool namesFile(Name at, const struct stat& file) {
  struct stat named {};
  return fstatat(at.directory, at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

// Nothing at all at the name is more likely a directory that was removed or moved than something put in its place.
bool isGone(Name at, const RString& directoryPath) {
  struct stat named {};
  if (fstatat(at.directory, at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // The directory written into, which the claim holds, is no longer the one that its path names.
  struct stat held {};
  struct stat current {};
  return fstat(at.directory, &held) == 0 &&
         (stat(directoryPath.c_str(), &current) != 0 || current.st_dev != held.st_dev || current.st_ino != held.st_ino);
}

bool namesFile(Name at, int fd) {
  struct stat file {};
  return fstat(fd, &file) == 0 && namesFile(at, file);
}

// Where a path's name is looked up, and the name: "dir/" and "name", or "." for a name alone.
RString directoryOf(const RString& path) {
  const size_t slash = path.view().rfind('/');
  return slash == std::string_view::npos ? RString(".") : RString(path.view().substr(0, slash + 1));
}

RString nameOf(const RString& path) {
  const size_t slash = path.view().rfind('/');
  return slash == std::string_view::npos ? path : RString(path.view().substr(slash + 1));
}

// Only this user may open a .part file, since whoever can open it can lock it, for as long as they like.
constexpr mode_t PART_MODE = 0600;
constexpr mode_t SNAPSHOT_MODE = 0644;

// The mode of a snapshot once it has its name: that of any file that the JVM creates, with the umask applied. The
// kernel tells the umask without changing it, which umask() cannot, with other threads about. Without the kernel's
// word, the snapshot stays this user's alone.
mode_t publishedMode() {
  const std::optional<RString> status = readTextFile("/proc/self/status");
  constexpr std::string_view FIELD = "\nUmask:\t";
  const size_t at = status ? status->view().find(FIELD) : std::string_view::npos;
  if (at == std::string_view::npos) return PART_MODE;
  const std::string_view digits = status->view().substr(at + FIELD.size());
  mode_t mask = 0;
  for (size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '7'; i++)
    mask = mask * 8 + (digits[i] - '0');
  return SNAPSHOT_MODE & ~mask;
}

enum class Lock { Taken, HeldByAnother, Unknown };

// flock, since its lock belongs to the open file, not to the process, and goes with the last descriptor of it: with
// the JVM that held it, however that ends.
Lock lockFile(int fd) {
  if (TEMP_FAILURE_RETRY(flock(fd, LOCK_EX | LOCK_NB)) == 0) return Lock::Taken;
  return errno == EWOULDBLOCK ? Lock::HeldByAnother : Lock::Unknown;
}

// The .part file of a capture that has ended without removing it: one of this user's, which nobody holds locked.
// It is judged before it is opened, since whatever else is there may refuse an open for writing, or hold it up with a
// lease. A file system without locks cannot tell, and so gives nothing up.
int takeOverAbandoned(Name part) {
  FileDescriptor file(openOwnExistingRegularFileAt(part.directory, part.name, O_RDWR));
  if (!file.isOpen()) return -1;
  // Its writer may have published or removed it before it let go.
  if (lockFile(file.get()) != Lock::Taken || !namesFile(part, file.get())) {
    errno = EBUSY;
    return -1;
  }
  return setFileSize(file.get(), 0) && fchmod(file.get(), PART_MODE) == 0 ? file.release() : -1;
}

// What keeps a .part name from this user: something of somebody else's, what is no file of this user's alone, or a
// file of theirs that is no .part file left behind, since its mode refuses writing, or a lease is held on it.
bool isForeignObject(int error) {
  return error == EPERM || error == ELOOP || error == EINVAL || error == EMLINK || error == EACCES ||
         error == EWOULDBLOCK;
}

// Twelve letters that nobody can tell in advance, so that nobody can take the name ahead.
std::optional<RString> uniqueText() {
  constexpr int BYTES = 6;
  unsigned char random[BYTES];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) return std::nullopt;
  constexpr const char* DIGITS = "0123456789abcdef";
  RString text;
  for (const unsigned char byte : random) text.appendAll(DIGITS[byte >> 4], DIGITS[byte & 0xf]);
  return text;
}

}  // namespace

SnapshotClaim::SnapshotClaim(FileDescriptor directory, const RString& path, RString partPath, FileDescriptor file)
    : myDirectory(std::move(directory)),
      myDirectoryPath(directoryOf(path)),
      myPath(path),
      myName(nameOf(path)),
      myPartPath(std::move(partPath)),
      myPartName(nameOf(myPartPath)),
      myFile(std::move(file)) {}

FileDescriptor SnapshotClaim::openDirectory(const RString& path, RString* refusal) {
  const RString directory = directoryOf(path);
  FileDescriptor opened(openOutputDirectory(directory, refusal));
  if (opened.isOpen() || !refusal->isEmpty()) return opened;
  const int error = errno;
  if (error == ELOOP) *refusal = "a link of another user's lies on the way";
  if (error == EPERM) *refusal = "it belongs to another user";
  if (!refusal->isEmpty()) *refusal = concat(directory, ": ", *refusal);
  errno = error;
  return opened;
}

std::unique_ptr<SnapshotClaim> SnapshotClaim::create(FileDescriptor& directory, const RString& path, RString partPath,
                                                     bool takesOverAbandoned) {
  const RString partName = nameOf(partPath);
  const Name part{directory.get(), partName};
  for (int attempt = 0; attempt < MOST_ATTEMPTS; attempt++) {
    FileDescriptor file(openOwnRegularFileAt(part.directory, partName, O_RDWR | O_CREAT | O_EXCL, PART_MODE));
    // Someone who takes the file over between its creation and its lock has it.
    if (file.isOpen() && lockFile(file.get()) == Lock::HeldByAnother) {
      errno = EEXIST;
      return nullptr;
    }
    if (!file.isOpen() && errno == EEXIST && takesOverAbandoned) file = FileDescriptor(takeOverAbandoned(part));
    if (file.isOpen()) {
      return std::unique_ptr<SnapshotClaim>(
          new SnapshotClaim(std::move(directory), path, std::move(partPath), std::move(file)));
    }
    if (errno != ENOENT || !takesOverAbandoned) break;
  }
  return nullptr;
}

std::unique_ptr<SnapshotClaim> SnapshotClaim::claimFree(const RString& path, RString* refusal) {
  FileDescriptor directory = openDirectory(path, refusal);
  if (!directory.isOpen()) return nullptr;
  const int directoryFd = directory.get();
  std::unique_ptr<SnapshotClaim> claim = create(directory, path, path + PART_SUFFIX, false);
  // Checked only now, so that a JVM that claims the name at the same time finds the .part file.
  if (claim != nullptr && exists(Name{directoryFd, claim->myName})) {
    claim.reset();
    errno = EEXIST;
  }
  return claim;
}

std::unique_ptr<SnapshotClaim> SnapshotClaim::claimReplacing(const RString& path, RString* refusal) {
  FileDescriptor directory = openDirectory(path, refusal);
  if (!directory.isOpen()) {
    if (refusal->isEmpty()) *refusal = describeRefusal(path, errno);
    return nullptr;
  }
  std::unique_ptr<SnapshotClaim> claim = create(directory, path, path + PART_SUFFIX, true);
  if (claim == nullptr && !isForeignObject(errno)) *refusal = describeRefusal(path, errno);
  if (claim != nullptr || !isForeignObject(errno)) return claim;
  // Whatever somebody else keeps at the .part name is theirs; a name of this capture's own serves as well.
  const int refused = errno;
  for (int attempt = 0; attempt < MOST_ATTEMPTS && claim == nullptr; attempt++) {
    const std::optional<RString> unique = uniqueText();
    if (!unique) break;
    claim = create(directory, path, concat(path, '.', *unique, PART_SUFFIX), false);
  }
  if (claim == nullptr) *refusal = describeRefusal(path, errno == EEXIST || isForeignObject(errno) ? refused : errno);
  return claim;
}

RString SnapshotClaim::describeRefusal(const RString& path, int error) {
  RString cause;
  switch (error) {
    case EBUSY:
      cause = "another capture is writing it";
      break;
    case ELOOP:
      cause = "it is a symbolic link";
      break;
    case EINVAL:
    case EISDIR:
    case ENXIO:
      cause = "it is not a regular file";
      break;
    case EPERM:
      cause = "it belongs to another user";
      break;
    case EMLINK:
      cause = "it has more than one name";
      break;
    default:
      cause = getWriteErrorText(error);
  }
  return concat(path, PART_SUFFIX, ": ", cause);
}

RString SnapshotClaim::publish() {
  struct stat written {};
  if (fstat(myFile.get(), &written) != 0) return getWriteErrorText(errno);
  // Some file systems report a failed write only when a descriptor of the file is closed. A copy is closed, so that
  // the lock holds until the file has its name.
  if (FileDescriptor copy(fcntl(myFile.get(), F_DUPFD_CLOEXEC, 0)); !copy.isOpen() || !copy.close())
    return getWriteErrorText(errno);

  // Whoever can write the directory can put something else at the .part name, unless the directory is sticky.
  const RString replaced = concat("Cannot give the snapshot its name: ", myPartPath, " is no longer the file written");
  const Name part{myDirectory.get(), myPartName};
  const Name name{myDirectory.get(), myName};
  if (!namesFile(part, written)) {
    myOwnsPart = false;
    myFile.close();
    return isGone(part, myDirectoryPath)
               ? concat("Cannot give the snapshot its name: ", myPartPath,
                        " is gone: it, or a directory above it, was moved or removed during the capture")
               : replaced;
  }
  const bool renamed = renameat(part.directory, myPartName.c_str(), name.directory, myName.c_str()) == 0;
  const int renameError = errno;
  myOwnsPart = false;
  // A swap just before the rename shows at the name, or, should what was put there refuse the rename, at the .part
  // name, which then names no snapshot.
  const bool arrived = renamed && namesFile(name, written);
  const bool kept = !renamed && namesFile(part, written);
  // Only the file that took the name is the snapshot: one swapped away meanwhile stays as private as a .part file.
  const bool isReadable = !arrived || fchmod(myFile.get(), publishedMode()) == 0;
  const int modeError = errno;
  myFile.close();
  if (!isReadable) return concat("Cannot give ", myPath, " its mode: ", getWriteErrorText(modeError));
  if (kept) {
    return concat("Cannot rename ", myPartPath, " to ", myPath, ": ", getWriteErrorText(renameError),
                  "; the snapshot is kept as ", myPartPath);
  }
  return arrived ? RString() : replaced;
}

bool SnapshotClaim::discard() {
  const Name part{myDirectory.get(), myPartName};
  const bool removed = std::exchange(myOwnsPart, false) && myFile.isOpen() && namesFile(part, myFile.get()) &&
                       unlinkat(part.directory, myPartName.c_str(), 0) == 0;
  // Only now: the lock holds until the name is gone.
  myFile.close();
  return removed;
}

void holdClaim(std::unique_ptr<SnapshotClaim> claim) {
  const std::scoped_lock holder(ourHeldClaims.lock);
  ourHeldClaims.claims.push(std::move(claim));
}

std::unique_ptr<SnapshotClaim> takeClaim(const RString& path) {
  std::unique_ptr<SnapshotClaim> taken;
  const std::scoped_lock holder(ourHeldClaims.lock);
  RVector<std::unique_ptr<SnapshotClaim>>& claims = ourHeldClaims.claims;
  for (int i = 0; i < claims.size(); i++) {
    if (claims[i]->path() != path) continue;
    taken = std::move(claims[i]);
    claims.removeAt(i);
    break;
  }
  return taken;
}
