#include "platform/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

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
FileDescriptor openTellingCreation(const RString& path, int flags, mode_t mode, bool* isCreated) {
  constexpr int MAX_ATTEMPTS = 3;  // a file that others remove and make again, each time between the two opens
  *isCreated = false;
  if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) {
    FileDescriptor file(TEMP_FAILURE_RETRY(open(path.c_str(), flags, mode)));
    *isCreated = file.isOpen() && (flags & O_CREAT) != 0;
    return file;
  }
  for (int attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
    FileDescriptor file(TEMP_FAILURE_RETRY(open(path.c_str(), flags | O_EXCL, mode)));
    if (file.isOpen()) {
      *isCreated = true;
      return file;
    }
    if (errno != EEXIST) return file;
    file = FileDescriptor(TEMP_FAILURE_RETRY(open(path.c_str(), flags & ~O_CREAT)));
    if (file.isOpen() || errno != ENOENT) return file;
  }
  return FileDescriptor();
}

// Unless somebody has put something else under its name meanwhile. Keeps errno.
void removeCreatedFile(const RString& path, const struct stat& created) {
  const int savedErrno = errno;
  struct stat named {};
  if (lstat(path.c_str(), &named) == 0 && named.st_dev == created.st_dev && named.st_ino == created.st_ino) {
    unlink(path.c_str());
  }
  errno = savedErrno;
}

}  // namespace

int openOwnRegularFile(const RString& path, int flags, mode_t mode, bool* isNewFileForeign) {
  if (isNewFileForeign != nullptr) *isNewFileForeign = false;
  // A refused file must not lose its contents, so truncation waits for the checks.
  const int openFlags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  bool isCreated = false;
  FileDescriptor file = openTellingCreation(path, openFlags, mode, &isCreated);
  struct stat status {};
  if (!file.isOpen() || fstat(file.get(), &status) != 0) return -1;
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  if (!isOwnUser(status.st_uid)) {
    // The file system has given the new file another owner, as NFS with root_squash or vfat with uid= do.
    if (isCreated) removeCreatedFile(path, status);
    if (isNewFileForeign != nullptr) *isNewFileForeign = isCreated;
    errno = EPERM;
    return -1;
  }
  // A second name is one that somebody else may have linked to a file of ours, where the kernel lets them.
  if (status.st_nlink > 1) {
    errno = EMLINK;
    return -1;
  }
  if ((flags & O_TRUNC) != 0 && !setFileSize(file.get(), 0)) return -1;
  if ((flags & O_NONBLOCK) == 0 && fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return -1;
  }
  return file.release();
}

FILE* r_fopen(const RString& path, const RString& mode) {
  return fopen(path.c_str(), mode.c_str());
}

bool readFile(int fd, RVector<unsigned char>* out) {
  return appendAllPieces(out, [fd](unsigned char* piece) { return TEMP_FAILURE_RETRY(read(fd, piece, PIECE_SIZE)); });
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

std::optional<RString> readSettingsFile(const RString& path) {
  const FileDescriptor file(TEMP_FAILURE_RETRY(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
  struct stat status {};
  if (!file.isOpen() || fstat(file.get(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  struct stat name {};
  if (!isOwnUser(status.st_uid) && status.st_uid != 0 && lstat(path.c_str(), &name) == 0 && S_ISLNK(name.st_mode)) {
    errno = EPERM;
    return std::nullopt;
  }
  RVector<unsigned char> bytes;
  if (!readFile(file.get(), &bytes)) return std::nullopt;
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

constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;

bool isOursOrRoots(uid_t owner) {
  return isOwnUser(owner) || owner == 0;
}

// Only the user, root, or in a user namespace the host's root, can have put the link there.
bool isTrustedLink(const struct stat& link, const struct stat& directory) {
  return isOwnUser(link.st_uid) || link.st_uid == 0 ||
         (isUnmappedUser(link.st_uid) && (directory.st_mode & WRITABLE_BY_OTHERS) == 0);
}

// Where a descriptor's directory lies, for the few directories of the system that may show as the overflow user's.
bool isTrustedDirectory(int directory, const struct stat& status) {
  if (isOursOrRoots(status.st_uid)) return true;
  return isUnmappedUser(status.st_uid) && isSystemDirectory(readLink(concat("/proc/self/fd/", directory)));
}

// Enters one level below `parent`, making it if it is missing. -1 with errno on failure, ELOOP for a link that
// somebody else may have put there.
int enterLevel(int parent, const struct stat& parentStatus, const RString& name) {
  constexpr int MAX_ATTEMPTS = 3;  // a level that others remove each time between the two calls
  for (int attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
    struct stat level {};
    if (fstatat(parent, name.c_str(), &level, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return -1;
      if (mkdirat(parent, name.c_str(), DIRECTORY_MODE) != 0 && errno != EEXIST) return -1;
      continue;
    }
    if (S_ISLNK(level.st_mode)) {
      if (!isTrustedLink(level, parentStatus)) {
        errno = ELOOP;
        return -1;
      }
      return TEMP_FAILURE_RETRY(openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // O_NOFOLLOW: what was checked as a directory may have become a link since.
    return TEMP_FAILURE_RETRY(openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  errno = ENOENT;
  return -1;
}

// Whoever owns a directory, and, unless the sticky bit keeps each name to its owner, whoever may write it, can put a
// link of theirs in place of a level below it at any time after we checked the level. Directories that a group may
// write are left to the group: so are those of a user's private group under umask 002. In a user namespace the host's
// root and its other users look alike; one of theirs that others may not write is taken as root's, as a link is, or
// no project directory of the host would serve inside.
const char* weaknessOf(int directory, const struct stat& status) {
  const bool isLikeRoots = isUnmappedUser(status.st_uid) && (status.st_mode & WRITABLE_BY_OTHERS) == 0;
  if (!isLikeRoots && !isTrustedDirectory(directory, status)) return "belongs to another user";
  if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0) return "can be written by other users";
  return nullptr;
}

RString refusalFor(int directory, const char* weakness) {
  RString where = readLink(concat("/proc/self/fd/", directory));
  if (where.isEmpty()) where = "a directory on the way";
  return concat("another user could replace a level of it, since ", where, ' ', weakness);
}

// The first directory above `directory`, up to the root, that somebody else could change, as a refusal; empty if none.
RString findWeakAncestor(int directory, const struct stat& status) {
  constexpr int MAX_DEPTH = 4096;
  struct stat child = status;
  FileDescriptor parent(TEMP_FAILURE_RETRY(openat(directory, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)));
  for (int depth = 0; depth < MAX_DEPTH; depth++) {
    struct stat above {};
    if (!parent.isOpen() || fstat(parent.get(), &above) != 0) return refusalFor(-1, "cannot be examined");
    if (above.st_dev == child.st_dev && above.st_ino == child.st_ino) return {};  // the root
    if (const char* weakness = weaknessOf(parent.get(), above)) return refusalFor(parent.get(), weakness);
    child = above;
    parent = FileDescriptor(TEMP_FAILURE_RETRY(openat(parent.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)));
  }
  return {};
}

}  // namespace

bool r_mkdirs(const RString& path, RString* refusal) {
  R_ASSERT(!path.isEmpty());
  RString ignored;
  RString& why = refusal != nullptr ? *refusal : ignored;
  why = RString();
  RVectorSafe<RString> names;
  path.split("/", names);
  FileDescriptor current(TEMP_FAILURE_RETRY(open(path.startsWith("/") ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
  struct stat status {};
  if (!current.isOpen() || fstat(current.get(), &status) != 0) return false;
  for (const RString& name : names) {
    if (name.isEmpty()) continue;
    if (const char* weakness = weaknessOf(current.get(), status)) {
      why = refusalFor(current.get(), weakness);
      errno = EACCES;
      return false;
    }
    struct stat level {};
    const bool isLink =
        fstatat(current.get(), name.c_str(), &level, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(level.st_mode);
    current = FileDescriptor(enterLevel(current.get(), status, name));
    if (!current.isOpen() || fstat(current.get(), &status) != 0) return false;
    // A link leads below directories that the walk has not seen.
    if (isLink) why = findWeakAncestor(current.get(), status);
    if (!why.isEmpty()) {
      errno = EACCES;
      return false;
    }
  }
  if (!isTrustedDirectory(current.get(), status)) {
    errno = EPERM;
    return false;
  }
  return true;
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
