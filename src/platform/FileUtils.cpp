#include "platform/FileUtils.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>

#include "foundation/ErrorTexts.h"
#include "foundation/Logger.h"
#include "platform/FileSearch.h"
#include "platform/Users.h"

static_assert(sizeof(off_t) == sizeof(int64_t), "snapshots outgrow 32-bit file offsets");

namespace {

constexpr mode_t FILE_MODE = 0644;
constexpr mode_t DIRECTORY_MODE = 0755;

// On the stack of whichever Java thread calls.
constexpr size_t PIECE_SIZE = 10240;

int openFile(const RString& path, int flags) {
  return TEMP_FAILURE_RETRY(open(path.c_str(), flags, FILE_MODE));
}

// As read(): the count, 0 at the end, -1 after an error.
ssize_t readFromStream(FILE* stream, unsigned char* buffer, size_t size) {
  for (;;) {
    const size_t count = fread(buffer, 1, size, stream);
    if (ferror(stream) == 0) {
      return static_cast<ssize_t>(count);
    }
    if (errno != EINTR) {
      return -1;
    }
    clearerr(stream);
    if (count > 0) {
      return static_cast<ssize_t>(count);
    }
  }
}

template <typename ReadPiece>
bool appendAllPieces(RVector<unsigned char>* out, ReadPiece readPiece) {
  const int originalSize = notNull(out)->size();
  unsigned char piece[PIECE_SIZE];
  for (;;) {
    const ssize_t count = readPiece(piece);
    if (count < 0) {
      out->resize(originalSize);
    }
    if (count <= 0) {
      return count == 0;
    }
    out->append({piece, static_cast<size_t>(count)});
  }
}

RString toText(const RVector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

int openFileForRead(const RString& path) {
  return openFile(path, O_RDONLY);
}

int openFileForWrite(const RString& path) {
  return openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
}

int openFileForWriteExclusive(const RString& path) {
  return openFile(path, O_WRONLY | O_CREAT | O_EXCL);
}

int openFileForReadAndWrite(const RString& path) {
  return openFile(path, O_RDWR | O_CREAT | O_TRUNC);
}

int openFileForAppend(const RString& path) {
  return openFile(path, O_WRONLY);
}

namespace {

// Opens with O_EXCL first where the caller lets the file be created, so that the answer tells whether it was.
FileDescriptor openTellingCreation(int directory, const RString& name, int flags, mode_t mode, bool* isCreated) {
  constexpr int MAX_ATTEMPTS = 3;  // a file that others remove and make again, each time between the two opens
  *isCreated = false;
  if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) {
    FileDescriptor file(TEMP_FAILURE_RETRY(openat(directory, name.c_str(), flags, mode)));
    *isCreated = file.isOpen() && (flags & O_CREAT) != 0;
    return file;
  }
  for (int attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
    FileDescriptor file(TEMP_FAILURE_RETRY(openat(directory, name.c_str(), flags | O_EXCL, mode)));
    if (file.isOpen()) {
      *isCreated = true;
      return file;
    }
    if (errno != EEXIST) return file;
    file = FileDescriptor(TEMP_FAILURE_RETRY(openat(directory, name.c_str(), flags & ~O_CREAT)));
    if (file.isOpen() || errno != ENOENT) return file;
  }
  return FileDescriptor();
}

// Unless somebody has put something else under its name meanwhile. Keeps errno.
void removeCreatedFile(int directory, const RString& name, const struct stat& created) {
  const int savedErrno = errno;
  struct stat named {};
  if (fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == created.st_dev &&
      named.st_ino == created.st_ino) {
    unlinkat(directory, name.c_str(), 0);
  }
  errno = savedErrno;
}

// The open flags of a file that is judged first: a refused file must not lose its contents, so truncation waits for
// the checks. A link is never followed, and a FIFO is never waited for.
int flagsBeforeJudging(int flags) {
  return (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
}

// Why a file may not be taken for one of the agent's own (see openOwnRegularFile), as errno, or 0.
int refusalOfOwnRegularFile(const struct stat& status) {
  // O_PATH with O_NOFOLLOW gives the link itself.
  if (S_ISLNK(status.st_mode)) return ELOOP;
  if (!S_ISREG(status.st_mode)) return EINVAL;
  if (!isOwnUser(status.st_uid)) return EPERM;
  // A second name is one that somebody else may have linked to a file of ours, where the kernel lets them.
  if (status.st_nlink > 1) return EMLINK;
  return 0;
}

// Truncates an accepted file as the flags ask, and lets it block again unless they say otherwise.
int finishOwnRegularFile(FileDescriptor& file, int flags) {
  if ((flags & O_TRUNC) != 0 && !setFileSize(file.get(), 0)) return -1;
  if ((flags & O_NONBLOCK) == 0 && fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return -1;
  }
  return file.release();
}

}  // namespace

int openRegularFileForReading(int directory, const RString& name, int flags, int descriptors) {
  FileDescriptor located(TEMP_FAILURE_RETRY(openat(directory, name.c_str(), O_PATH | O_CLOEXEC | flags)));
  struct stat status {};
  if (!located.isOpen() || fstat(located.get(), &status) != 0) return -1;
  if (!S_ISREG(status.st_mode)) {
    // O_PATH with O_NOFOLLOW gives the link itself.
    errno = S_ISLNK(status.st_mode) ? ELOOP : EINVAL;
    return -1;
  }
  // The file that was looked at, opened again for reading. O_NONBLOCK, since its owner may hold a write lease on it,
  // which makes an open by anybody else wait until they give it up, or for the kernel's lease-break-time (45 s); it
  // changes nothing for the reads of a regular file.
  const std::string_view prefix = descriptors < 0 ? "/proc/self/fd/" : "";
  char path[std::string_view("/proc/self/fd/").size() + std::numeric_limits<int>::digits10 + 2] = {};
  std::to_chars(std::ranges::copy(prefix, path).out, std::end(path) - 1, located.get());
  return TEMP_FAILURE_RETRY(
      openat(descriptors < 0 ? AT_FDCWD : descriptors, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

int openOwnRegularFile(const RString& path, int flags, mode_t mode, bool* isNewFileForeign) {
  return openOwnRegularFileAt(AT_FDCWD, path, flags, mode, isNewFileForeign);
}

int openOwnRegularFileAt(int directory, const RString& name, int flags, mode_t mode, bool* isNewFileForeign) {
  if (isNewFileForeign != nullptr) *isNewFileForeign = false;
  bool isCreated = false;
  FileDescriptor file = openTellingCreation(directory, name, flagsBeforeJudging(flags), mode, &isCreated);
  struct stat status {};
  if (!file.isOpen() || fstat(file.get(), &status) != 0) return -1;
  if (const int refusal = refusalOfOwnRegularFile(status); refusal != 0) {
    // The file system has given the new file another owner, as NFS with root_squash or vfat with uid= do.
    if (refusal == EPERM && isCreated) removeCreatedFile(directory, name, status);
    if (isNewFileForeign != nullptr) *isNewFileForeign = refusal == EPERM && isCreated;
    errno = refusal;
    return -1;
  }
  return finishOwnRegularFile(file, flags);
}

int openOwnExistingRegularFileAt(int directory, const RString& name, int flags) {
  const FileDescriptor located(TEMP_FAILURE_RETRY(openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)));
  struct stat status {};
  if (!located.isOpen() || fstat(located.get(), &status) != 0) return -1;
  if (const int refusal = refusalOfOwnRegularFile(status); refusal != 0) {
    errno = refusal;
    return -1;
  }
  // The very file that was judged, through the link that /proc gives its descriptor. Where no /proc of this process
  // is mounted, as in some containers and chroots, the name is opened again, and taken only if it still holds that
  // file: what was put there meanwhile is neither followed nor waited for, and is closed again at once.
  const int reopenFlags = (flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW)) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  FileDescriptor file(TEMP_FAILURE_RETRY(open(concat("/proc/self/fd/", located.get()).c_str(), reopenFlags)));
  if (!file.isOpen() && errno == ENOENT) {
    file = FileDescriptor(TEMP_FAILURE_RETRY(openat(directory, name.c_str(), reopenFlags | O_NOFOLLOW)));
  }
  struct stat opened {};
  if (!file.isOpen() || fstat(file.get(), &opened) != 0) return -1;
  if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
    // Another file has the name by now; one that would have passed is taken for the judged one gone.
    const int refusal = refusalOfOwnRegularFile(opened);
    errno = refusal != 0 ? refusal : ENOENT;
    return -1;
  }
  return finishOwnRegularFile(file, flags);
}

FILE* r_fopen(const RString& path, const RString& mode) {
  return fopen(path.c_str(), mode.c_str());
}

bool readFile(int fd, RVector<unsigned char>* out) {
  return appendAllPieces(out, [fd](unsigned char* piece) { return TEMP_FAILURE_RETRY(read(fd, piece, PIECE_SIZE)); });
}

bool readFileUpTo(int fd, int most, RVector<unsigned char>* out) {
  const int originalSize = notNull(out)->size();
  unsigned char piece[PIECE_SIZE];
  while (out->size() - originalSize <= most) {
    const ssize_t count = TEMP_FAILURE_RETRY(read(fd, piece, PIECE_SIZE));
    if (count == 0) return true;
    if (count < 0) break;
    out->append({piece, static_cast<size_t>(count)});
  }
  if (out->size() - originalSize > most) errno = EFBIG;
  out->resize(originalSize);
  return false;
}

bool readFile(FILE* stream, RVector<unsigned char>* out) {
  notNull(stream);
  return appendAllPieces(out, [stream](unsigned char* piece) { return readFromStream(stream, piece, PIECE_SIZE); });
}

bool readFile(const RString& path, RVector<unsigned char>* out) {
  const FileDescriptor file(openFileForRead(path));
  return file.isOpen() && readFile(file.get(), out);
}

RString readFile(FILE* stream) {
  RVector<unsigned char> bytes;
  readFile(stream, &bytes);
  return toText(bytes);
}

std::optional<RString> readTextFile(const RString& path) {
  RVector<unsigned char> bytes;
  if (!readFile(path, &bytes)) {
    return std::nullopt;
  }
  return toText(bytes);
}

namespace {

constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;

bool isOursOrRoots(uid_t owner) {
  return isOwnUser(owner) || owner == 0;
}

RString pathOf(int fd) {
  return readLink(concat("/proc/self/fd/", fd));
}

// A directory of the system's own that a user namespace shows as the overflow user's: the host's root made it.
bool isSystemsOwn(int directory, const struct stat& status) {
  return isUnmappedUser(status.st_uid) && isSystemDirectory(pathOf(directory));
}

// Where a descriptor's directory lies, for the few directories of the system that may show as the overflow user's.
bool isTrustedDirectory(int directory, const struct stat& status) {
  return isOursOrRoots(status.st_uid) || isSystemsOwn(directory, status);
}

// Only the user or root can have put the link there, or, in a user namespace, the host's root, where nobody else may
// write the directory: the overflow user's links elsewhere may be any other host user's.
bool isTrustedLink(const struct stat& link, int directory, const struct stat& directoryStatus) {
  if (isOursOrRoots(link.st_uid)) return true;
  return isUnmappedUser(link.st_uid) && (directoryStatus.st_mode & WRITABLE_BY_OTHERS) == 0 &&
         (isOwnUser(directoryStatus.st_uid) || isSystemsOwn(directory, directoryStatus));
}

// One directory of a walk, and what it was when the walk entered it.
struct Level {
  FileDescriptor fd;
  struct stat status {};

  // Takes the descriptor; false with errno if it is none.
  bool enter(int directory) {
    fd = FileDescriptor(directory);
    return fd.isOpen() && fstat(fd.get(), &status) == 0;
  }
};

// The names of the path still to look up, pushed so that the next one is the last.
void pushNames(const RString& path, RVector<RString>* pending) {
  RVector<RString> names;
  path.split("/", names);
  for (int i = names.size() - 1; i >= 0; i--) {
    if (!names[i].isEmpty() && names[i] != ".") pending->push(std::move(names[i]));
  }
}

RString readLinkAt(int directory, const RString& name) {
  char target[PATH_MAX];
  const ssize_t length = readlinkat(directory, name.c_str(), target, sizeof target);
  if (length >= static_cast<ssize_t>(sizeof target)) errno = ENAMETOOLONG;
  return length > 0 && length < static_cast<ssize_t>(sizeof target) ? RString(target, static_cast<int>(length))
                                                                    : RString();
}

// Resolves a path one name at a time, as the kernel would, but reads every link itself: so each link on the way, and
// each directory that a name is looked up in, those that links lead through included, is judged by the rule before
// it is used, whichever way the walk reached it. The rule answers:
//   bool mayLookUp(const Level& directory): false, with errno, stops the walk before a name is looked up there;
//   bool mayFollow(const Level& directory, const struct stat& link);
//   int open(const Level& directory, const RString& name, bool isLast): a descriptor of the named level, opened with
//       O_NOFOLLOW, so that what has become a link since the walk looked shows as ELOOP and is looked at again.
// Answers the descriptor that the rule opened for the last name, or that of the directory where the path ends (as
// for "/" or a link to "..", which need no open). -1 with errno, ELOOP for a link that the rule refuses.
template <typename Rule>
int walkPath(const RString& path, Rule& rule, int* linksFollowed) {
  constexpr int MOST_LINKS = 40;   // as many as the kernel follows for one path
  constexpr int MOST_CHANGES = 3;  // names that turn into links, each time between two looks
  RVector<RString> pending;
  pushNames(path, &pending);
  Level current;
  if (!current.enter(TEMP_FAILURE_RETRY(open(path.startsWith("/") ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)))) {
    return -1;
  }
  *linksFollowed = 0;
  int changesLeft = MOST_CHANGES;
  while (!pending.isEmpty()) {
    if (!rule.mayLookUp(current)) return -1;
    const RString name = pending.pop();
    struct stat named {};
    if (fstatat(current.fd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(named.st_mode)) {
      if (!rule.mayFollow(current, named) || ++*linksFollowed > MOST_LINKS) {
        errno = ELOOP;
        return -1;
      }
      const RString target = readLinkAt(current.fd.get(), name);
      if (target.isEmpty()) {
        if (errno != EINVAL || changesLeft-- == 0) return -1;
        pending.push(name);  // no longer a link
        continue;
      }
      pushNames(target, &pending);
      if (target.startsWith("/") && !current.enter(TEMP_FAILURE_RETRY(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)))) {
        return -1;
      }
      continue;
    }
    FileDescriptor next(rule.open(current, name, pending.isEmpty()));
    if (!next.isOpen()) {
      if (errno != ELOOP || changesLeft-- == 0) return -1;
      pending.push(name);
      continue;
    }
    if (pending.isEmpty()) return next.release();
    if (!current.enter(next.release())) return -1;
  }
  return current.fd.release();
}

// Settings may lie in any directory that the user names, but no link of somebody else's leads to them.
struct SettingsRule {
  static bool mayLookUp(const Level&) { return true; }

  static bool mayFollow(const Level& directory, const struct stat& link) {
    return isTrustedLink(link, directory.fd.get(), directory.status);
  }

  static int open(const Level& directory, const RString& name, bool isLast) {
    return isLast ? openRegularFileForReading(directory.fd.get(), name, O_NOFOLLOW)
                  : TEMP_FAILURE_RETRY(
                        openat(directory.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
};

int openSettingsFile(const RString& path, int* linksFollowed) {
  SettingsRule rule;
  return walkPath(path, rule, linksFollowed);
}

}  // namespace

std::optional<RString> readSettingsFile(const RString& path) {
  int linksFollowed = 0;
  const FileDescriptor file(openSettingsFile(path, &linksFollowed));
  struct stat status {};
  if (!file.isOpen() || fstat(file.get(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  if (linksFollowed > 0 && !isOwnUser(status.st_uid) && status.st_uid != 0) {
    errno = EPERM;
    return std::nullopt;
  }
  RVector<unsigned char> bytes;
  if (!readFileUpTo(file.get(), MOST_SETTINGS_BYTES, &bytes)) return std::nullopt;
  return toText(bytes);
}

RString readTextFileContentOrEmpty(const RString& path) {
  return readTextFile(path).value_or("");
}

bool writeFully(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t count = TEMP_FAILURE_RETRY(write(fd, bytes + done, size - done));
    if (count <= 0) {
      return false;
    }
    done += static_cast<size_t>(count);
  }
  return true;
}

namespace {

// Makes the level if it is missing and the walk may make levels, and enters it. -1 with errno on failure, ELOOP for a
// link.
int enterLevel(const Level& parent, const RString& name, bool makesLevels) {
  constexpr int MAX_ATTEMPTS = 3;  // a level that others remove each time between the two calls
  for (int attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
    struct stat level {};
    if (fstatat(parent.fd.get(), name.c_str(), &level, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !makesLevels) return -1;
      if (mkdirat(parent.fd.get(), name.c_str(), DIRECTORY_MODE) != 0 && errno != EEXIST) return -1;
      continue;
    }
    // O_NOFOLLOW: what was checked as a directory may have become a link since.
    return TEMP_FAILURE_RETRY(openat(parent.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  errno = ENOENT;
  return -1;
}

// Whoever owns a directory, and, unless the sticky bit keeps each name to its owner, whoever may write it, can put a
// link of theirs in place of a level below it at any time after we checked the level. Directories that a group may
// write are left to the group: so are those of a user's private group under umask 002. In a user namespace the host's
// root and its other users look alike: only the system's own directories are taken as root's.
const char* weaknessOf(int directory, const struct stat& status) {
  if (!isTrustedDirectory(directory, status)) return "belongs to another user";
  if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) return "can be written by other users";
  return nullptr;
}

RString refusalFor(int directory, const char* weakness) {
  RString where = pathOf(directory);
  if (where.isEmpty()) where = "a directory on the way";
  return concat("another user could replace a level of it, since ", where, ' ', weakness);
}

// A directory that the agent writes its files into by name: nobody else may change a directory that the name is
// looked up in, nor own a link on the way.
struct OutputDirectoryRule {
  RString& refusal;
  bool makesLevels;

  bool mayLookUp(const Level& directory) {
    const char* weakness = weaknessOf(directory.fd.get(), directory.status);
    if (weakness == nullptr) return true;
    refusal = refusalFor(directory.fd.get(), weakness);
    errno = EACCES;
    return false;
  }

  static bool mayFollow(const Level& directory, const struct stat& link) {
    return isTrustedLink(link, directory.fd.get(), directory.status);
  }

  int open(const Level& directory, const RString& name, bool) const { return enterLevel(directory, name, makesLevels); }
};

int enterOutputDirectory(const RString& path, RString* refusal, bool makesLevels) {
  R_ASSERT(!path.isEmpty());
  RString ignored;
  RString& why = refusal != nullptr ? *refusal : ignored;
  why = RString();
  OutputDirectoryRule rule{why, makesLevels};
  int linksFollowed = 0;
  Level reached;
  if (!reached.enter(walkPath(path, rule, &linksFollowed))) return -1;
  if (!S_ISDIR(reached.status.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  if (!isTrustedDirectory(reached.fd.get(), reached.status)) {
    errno = EPERM;
    return -1;
  }
  return reached.fd.release();
}

}  // namespace

bool r_mkdirs(const RString& path, RString* refusal) {
  return FileDescriptor(enterOutputDirectory(path, refusal, true)).isOpen();
}

RString describeMkdirsFailure(const RString& path, int error, const RString& refusal) {
  if (!refusal.isEmpty()) return refusal;
  if (error == ELOOP) return "a link of another user's lies on the way";
  // Else the file system refused to make it, as sysfs does.
  struct stat status {};
  if (error == EPERM && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return "it belongs to another user";
  }
  return describeErrorNumber(error);
}

int openOutputDirectory(const RString& path, RString* refusal) {
  return enterOutputDirectory(path, refusal, false);
}

int64_t getFileSize(const RString& path) {
  struct stat status {};
  // The type bits of block devices and sockets include the directory bit; neither has a size to speak of.
  return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFDIR) == 0 ? status.st_size : -1;
}

int64_t getFileModificationTimeMs(const RString& path) {
  struct stat status {};
  constexpr int64_t MS_PER_S = 1000;
  constexpr int64_t NS_PER_MS = 1'000'000;
  // On i386 the seconds are 32 bits wide: widen them before they are multiplied.
  return stat(path.c_str(), &status) == 0
             ? static_cast<int64_t>(status.st_mtim.tv_sec) * MS_PER_S + status.st_mtim.tv_nsec / NS_PER_MS
             : -1;
}

int64_t getFileSize(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? status.st_size : -1;
}

bool setFileSize(int fd, int64_t size) {
  return TEMP_FAILURE_RETRY(ftruncate(fd, size)) == 0;
}

bool r_deleteFile(const RString& path) {
  return unlink(path.c_str()) == 0;
}

RString readLink(const RString& path) {
  char target[2047];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length > 0 ? RString(target, static_cast<int>(length)) : RString();
}

RString getAbsoluteFilePath(const RString& path) {
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? RString(resolved.get()) : path;
}

RString getFileName(const RString& path) {
  return path.substring(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

RString withTrailingSlash(const RString& path) {
  return path.view().ends_with('/') ? path : path + "/";
}
