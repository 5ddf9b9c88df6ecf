#include "agent/SupportArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "agent/StartupResult.h"
#include "foundation/ErrorTexts.h"
#include "foundation/Immortal.h"
#include "foundation/InterProcessMutex.h"
#include "foundation/Version.h"
#include "options/Options.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/TemporaryFile.h"
#include "platform/Users.h"

namespace {

constexpr int MUTEX_KEY = 0x42341492;
constexpr std::chrono::seconds MUTEX_PATIENCE{3};
constexpr mode_t ARCHIVE_MODE = 0644;
constexpr mode_t WRITABLE_BY_OTHERS = S_IWGRP | S_IWOTH;

// The archive under a name of this JVM's own, if it has one. Set once, while the agent loads.
RString& ourArchiveOfThisJvm = immortal<RString>();

bool isOursOrRoots(const struct stat& status) {
  return isOwnUser(status.st_uid) || status.st_uid == 0;
}

// ---- The directory

// Where the archive may lie: a directory in which nobody but this user and root can replace a file of theirs.
struct Place {
  RString directory;               // with its links resolved; empty when it cannot be reached
  RString weakPoint;               // a directory on the way in which others could replace names, if any
  const char* weakness = nullptr;  // why
  int error = 0;                   // why it cannot be reached
};

// Why the directory cannot be reached: errno.
Place unreachable() {
  Place place;
  place.error = errno;
  return place;
}

// The owner of a directory, root, and, unless the sticky bit keeps each name to its file's owner, whoever may write
// the directory can replace the names in it: another user's directory, or one that others may write, lets them put
// their own archive under our name after we checked it and before the JVM opens it.
const char* weaknessOf(const RString& path, const struct stat& directory) {
  // From inside a user namespace another user's directory looks like the host's root's.
  if (!isOursOrRoots(directory) && !(isSystemDirectory(path) && isUnmappedUser(directory.st_uid))) {
    return "belongs to another user";
  }
  if ((directory.st_mode & WRITABLE_BY_OTHERS) != 0 && (directory.st_mode & S_ISVTX) == 0) {
    return "can be written by other users";
  }
  return nullptr;
}

// Walks down from the root by descriptors, through no link, so that each directory checked is the one entered. Once
// every directory on the way holds up, nobody else can change the way later.
Place examineDirectory(const RString& given) {
  char resolved[PATH_MAX];
  if (realpath(given.c_str(), resolved) == nullptr) return unreachable();
  const RString directory = resolved;
  RVector<RString> names;
  directory.split("/", names);

  FileDescriptor current(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  RString walked = "/";
  for (int next = 0;; next++) {
    struct stat status {};
    if (!current.isOpen() || fstat(current.get(), &status) != 0) return unreachable();
    if (const char* weakness = weaknessOf(walked, status)) return {directory, walked, weakness};
    if (next == names.size()) return {directory, "", nullptr};
    walked = withTrailingSlash(walked) + names[next];
    current = FileDescriptor(openat(current.get(), names[next].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
}

// ---- The file under one name

struct Finding {
  enum Kind { Nothing, OurArchive, Unverified, Unusable };
  Kind kind = Nothing;
  const char* flaw = nullptr;  // for Unusable
};

bool holdsOurArchive(int fd, const struct stat& file) {
  RVector<unsigned char> bytes;
  return file.st_size == std::ssize(ourCallbackJar.bytes) && readFile(fd, &bytes) &&
         std::ranges::equal(bytes, ourCallbackJar.bytes);
}

Finding examineFile(const RString& path) {
  // Whoever got there first may have left a link or a FIFO.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!file.isOpen()) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP) return {Finding::Unusable, "is a link"};
    const bool isForeign = lstat(path.c_str(), &status) == 0 && !isOursOrRoots(status);
    return {Finding::Unusable, isForeign ? "belongs to another user" : "cannot be read"};
  }
  if (fstat(file.get(), &status) != 0) return {Finding::Unusable, "cannot be read"};
  if (!S_ISREG(status.st_mode)) return {Finding::Unusable, "is not a regular file"};
  if (!isOursOrRoots(status)) return {Finding::Unusable, "belongs to another user"};
  if ((status.st_mode & WRITABLE_BY_OTHERS) != 0) return {Finding::Unusable, "can be changed by other users"};
  if (holdsOurArchive(file.get(), status)) return {Finding::OurArchive};
  if (ourOptions.isInternalOption("_skip_callback_jar_verification")) return {Finding::Unverified};
  return {Finding::Unusable, "has wrong size or content"};
}

// ---- The two names

// All JVMs of this build share one name. Where it is another user's, in a sticky directory, each user has one of
// their own, named after their number outside any user namespace, where every user may be root.
struct Names {
  RString stem;
  RString shared;
  RString own;
};

Names namesIn(const RString& directory) {
  const RString stem = withTrailingSlash(directory) + concat("zfx", ourCallbackJar.stamp);
  return {stem, stem + ".jar", concat(stem, "-user", outerUser(), ".jar")};
}

void explain(const Finding& finding, const RString& path) {
  if (finding.kind == Finding::Unusable) {
    Logger::message(concat("Jar file exists but ", finding.flaw, ": ", path));
  }
}

RString announceReuse(const Finding& finding, const RString& path) {
  Logger::message(finding.kind == Finding::OurArchive
                      ? concat("Reusing existing jar file: ", path)
                      : concat("_skip_callback_jar_verification specified, using provided jar file: ", path));
  return path;
}

// What the two names hold. The own name is looked at only when the shared one does not serve.
struct Search {
  Finding shared;
  Finding own;
};

bool serves(const Finding& finding) {
  return finding.kind == Finding::OurArchive || finding.kind == Finding::Unverified;
}

Search search(const Names& names) {
  Search result{examineFile(names.shared), {}};
  if (!serves(result.shared)) result.own = examineFile(names.own);
  return result;
}

// The name that holds a usable archive, after the log lines that say so; nullopt, and no line, when neither does.
std::optional<RString> reuse(const Search& found, const Names& names) {
  if (serves(found.shared)) return announceReuse(found.shared, names.shared);
  if (!serves(found.own)) return std::nullopt;
  explain(found.shared, names.shared);
  return announceReuse(found.own, names.own);
}

// ---- Writing

RString describeFailedCreation(const RString& path, int error) {
  return concat("failed to create jar file: ", path, ": ", describeErrorNumber(error));
}

// Answers the empty path that stands for a failure.
RString reportFailure(const RString& reason) {
  printCannotStart(concat(reason,
                          "; to set alternate location for the file, use startup option 'tmpdir=<directory>'. To learn "
                          "how to specify a startup option, read ",
                          getOptionsDocumentPath()));
  return "";
}

// Written under a name of its own and then renamed, so that running JVMs never see a file change, nor a file that
// is only partly written.
RString createArchive(const Names& names) {
  TemporaryFile file(concat(names.stem, '-', r_getpid()), ".jar");
  const auto bytes = ourCallbackJar.bytes;
  if (!file.isOpen() || !writeFully(file.fd(), bytes.data(), bytes.size()) || fchmod(file.fd(), ARCHIVE_MODE) != 0 ||
      !file.close()) {
    return reportFailure(describeFailedCreation(names.shared, errno));
  }
  // Before the rename: once the name is free, someone else may take it.
  file.keep();

  // In a sticky directory a name that another user's file holds is theirs.
  RString path = file.path();
  for (const RString& name : {names.shared, names.own}) {
    if (std::rename(file.path().c_str(), name.c_str()) == 0) {
      path = name;
      break;
    }
  }
  if (path == file.path()) {
    Logger::message(concat("warning: the names ", names.shared, " and ", names.own,
                           " are taken; the jar file of this JVM stays under a name of its own until the JVM ends"));
    ourArchiveOfThisJvm = path;
  }
  Logger::message(concat("Jar file created: ", path));
  if (!FileDescriptor(openFileForRead(path)).isOpen()) {
    return reportFailure(concat("failed to open file for reading: ", path));
  }
  return path;
}

}  // namespace

RString writeCallbackJar() {
  if (RString supplied = ourOptions.getInternalOption("_agent_cp"); !supplied.isEmpty()) return supplied;

  const RString given = ourOptions.getTempFilePath("");
  const Place place = examineDirectory(given);
  if (place.directory.isEmpty()) {
    return reportFailure(describeFailedCreation(namesIn(given).shared, place.error));
  }
  if (place.weakness != nullptr) {
    return reportFailure(concat("another user could replace the jar file in ", place.directory, ", since ",
                                place.weakPoint, ' ', place.weakness));
  }

  const Names names = namesIn(place.directory);
  if (std::optional<RString> path = reuse(search(names), names)) return *path;

  // The rename is atomic, so the mutex only saves work, and a start need not wait long for it.
  InterProcessMutex mutex(InterProcessMutex::keyOfUser(MUTEX_KEY, outerUser()), "jar file");
  const InterProcessMutexHolder holder(&mutex, MUTEX_PATIENCE);
  if (!holder.isLocked()) {
    Logger::message(concat("warning: the mutex of the jar file was not released within ", MUTEX_PATIENCE.count(),
                           " s; going on without it"));
  }
  const Search found = search(names);
  if (std::optional<RString> path = reuse(found, names)) return *path;
  explain(found.shared, names.shared);
  explain(found.own, names.own);
  return createArchive(names);
}

void removeArchiveOfThisJvm() {
  // Nobody else can replace a name in the directory, which examineDirectory() has made sure of.
  if (!ourArchiveOfThisJvm.isEmpty() && unlink(ourArchiveOfThisJvm.c_str()) != 0) {
    Logger::message(concat("warning: cannot remove ", ourArchiveOfThisJvm, ": ", r_strerror(errno)));
  }
}
