#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "platform/FileDescriptor.h"

// Thin wrappers of the POSIX file calls. Any thread. A failure shows in the result and in errno; nothing is logged.

// These answer a descriptor, for a FileDescriptor to own, or -1. They follow links, so they are for paths that the
// user names; a file that the agent names itself is a TemporaryFile. New files get mode 0644.
int openFileForRead(const RString& path);
int openFileForWrite(const RString& path);           // creates or truncates
int openFileForWriteExclusive(const RString& path);  // fails if the file exists
int openFileForReadAndWrite(const RString& path);    // creates or truncates
int openFileForAppend(const RString& path);          // an existing file, at offset 0: the caller seeks

// Opens a file of the agent's own in a directory that others may write, where any name may have been taken in
// advance by a link, a FIFO or a device. O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added to the flags, so the open
// neither follows a link nor waits for a FIFO's other end. Refuses, closing it and answering -1 with errno:
//   ELOOP   a symbolic link;
//   EINVAL  anything but a regular file (unless open() has refused it already, as with EISDIR or ENXIO);
//   EPERM   a file whose owner is not the effective user;
//   EMLINK  a file with more than one name, which somebody else may have linked to a file of ours.
// O_TRUNC takes effect only once the file has passed. The answer blocks again, as an ordinary descriptor does.
// A file that the call created and then refused, since the file system gave it another owner (NFS with root_squash,
// vfat with uid=), is removed again and sets isNewFileForeign: any other name in that directory would fare the same.
int openOwnRegularFile(const RString& path, int flags, mode_t mode = 0644, bool* isNewFileForeign = nullptr);
// The same for a name looked up in `directory`, a descriptor such as openOutputDirectory() answers.
int openOwnRegularFileAt(int directory, const RString& name, int flags, mode_t mode = 0644,
                         bool* isNewFileForeign = nullptr);
// The same for a file that is there already, which is judged before it is opened (ELOOP, EINVAL, EPERM and EMLINK
// as above), so that nothing of somebody else's is opened at all: their file's mode would refuse the open (EACCES),
// and a lease of theirs on it would make it wait, or fail with EWOULDBLOCK. O_CREAT and O_EXCL are ignored. The
// open may still be refused for a file of the user's own, by its mode or a lease. Without /proc the name is opened
// again, and refused with the errno above for anything but the judged file, or ENOENT for another that would pass.
int openOwnExistingRegularFileAt(int directory, const RString& name, int flags);

// Opens a regular file for reading, and never anything else, which a name that somebody else chose may be: a FIFO
// would hold the open until it was written, and opening a device may act on it, as a tape's rewinds. The name is
// looked up in `directory` (AT_FDCWD for the working directory), with `flags` (O_NOFOLLOW, or 0). -1 with errno,
// EINVAL for what is not a regular file, ELOOP for a link under O_NOFOLLOW, and EWOULDBLOCK for a file whose owner
// holds a lease on it, rather than waiting for them. Needs /proc, unless `descriptors` is a directory of this
// process's descriptors, /proc/self/fd opened before, as for a caller whose root has changed since. Allocates nothing,
// so that the child of a process with other threads may call it between fork and exit.
int openRegularFileForReading(int directory, const RString& name, int flags = 0, int descriptors = -1);

FILE* r_fopen(const RString& path, const RString& mode);

// Append everything up to the end of the file. On failure they answer false and leave out as it was.
bool readFile(int fd, RVector<unsigned char>* out);
bool readFile(FILE* stream, RVector<unsigned char>* out);
bool readFile(const RString& path, RVector<unsigned char>* out);
// The same for a file that may hold more than its readers can use, such as one of the regular files that never end
// (/proc/self/pagemap) or that take longer than anybody may wait (/proc/kcore): false with EFBIG if it holds more
// than `most` bytes.
bool readFileUpTo(int fd, int most, RVector<unsigned char>* out);

// The rest of the stream, zero bytes included. Empty after a read error, which ferror() then reports.
RString readFile(FILE* stream);

// The whole file, or nothing if it cannot be opened or read.
std::optional<RString> readTextFile(const RString& path);

// Far more than any settings text, whose lines a user writes.
constexpr int MOST_SETTINGS_BYTES = 1 << 20;

// The whole of a file that the user keeps settings in, or nothing, with errno. Only a regular file is opened and read
// (EINVAL otherwise, see openRegularFileForReading), of at most MOST_SETTINGS_BYTES (EFBIG otherwise). Every
// link on the way must be the user's or root's (ELOOP otherwise), and a name reached through a link must lead to a
// file of the user or of root (EPERM otherwise), since whoever planted a link may have pointed it at any file that we
// can read.
std::optional<RString> readSettingsFile(const RString& path);
RString readTextFileContentOrEmpty(const RString& path);

// Writes all the bytes, going on after signals and short writes.
[[nodiscard]] bool writeFully(int fd, const void* data, size_t size);

// Makes every missing level of a directory that the agent is to write its own files into, with mode 0755. It walks
// down by descriptors, so that each level that it checks is the one it enters, and reads every link itself, so that
// each link on the way is judged, those that a link leads to included: it follows one only where nobody but the user
// or root can have put it: a link of theirs, or in a user namespace one of the overflow user's in a directory that
// others may not write and that is the user's or one of the system's own. The directory must be the user's or root's
// (or one of the system's own that a user namespace shows as the overflow user's), and so must every directory that
// a name on the way is looked up in, those that links lead through included, none of them writable by everybody
// without the sticky bit: whoever else could change one could later put a link of theirs in place of a level below
// it. In a user namespace another user's directory shows as the overflow user's, as the host's root's do: of these
// only the system's own serve. False, with errno, where a level cannot be made or entered: ELOOP for a link of
// somebody else's, EPERM for a directory of another user's, and EACCES with `refusal` saying which directory on the
// way others could change. An empty path is fatal.
bool r_mkdirs(const RString& path, RString* refusal = nullptr);
// Why r_mkdirs() failed with that errno and refusal, as a message tells it.
RString describeMkdirsFailure(const RString& path, int error, const RString& refusal);

// The directory as r_mkdirs() judges it, of which no level is made: a descriptor (O_PATH) for the calls that look up
// names in a directory, so that the files made there are made in the directory that was judged, however its path
// changes meanwhile. -1 with errno as for r_mkdirs(), ENOENT for a missing level. An empty path is fatal.
int openOutputDirectory(const RString& path, RString* refusal = nullptr);

// -1 for what cannot be examined and for directories, block devices and sockets. Follows links.
int64_t getFileSize(const RString& path);
// -1 for what cannot be examined and for anything but a regular file.
int64_t getFileSize(int fd);
bool setFileSize(int fd, int64_t size);
// When the content last changed, in milliseconds since the epoch; -1 for what cannot be examined. Follows links.
int64_t getFileModificationTimeMs(const RString& path);
bool r_deleteFile(const RString& path);

// The target of a symbolic link, cut at 2047 bytes; empty on failure.
RString readLink(const RString& path);
// The canonical path, or the path itself if it cannot be resolved.
RString getAbsoluteFilePath(const RString& path);
// What follows the last '/' or '\'.
RString getFileName(const RString& path);
// The path itself if it already ends with '/'.
RString withTrailingSlash(const RString& path);
