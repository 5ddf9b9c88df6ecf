#include "options/OutputDirectories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/ErrorTexts.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "options/Options.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"

namespace {

// The snapshot directory that the user was told of at the start, with the reason: a capture that fails for it again
// need not repeat it. Written once, while the agent loads, before any capture.
RString& ourToldDirectory = immortal<RString>();
RString& ourToldReason = immortal<RString>();

}  // namespace

RString resolveSnapshotDirectory(const RString& given) {
  RString directory = given.isEmpty() ? getFilePathInAppSettings("snapshots") : given;
  // Without a path of the working directory, the system still knows the directory itself.
  if (const RString workingDirectory = r_getcwd(); !directory.startsWith("/") && !workingDirectory.isEmpty()) {
    directory = withTrailingSlash(workingDirectory) + directory;
  }
  return withTrailingSlash(directory);
}

RString whyNoFileCanBeMadeIn(const RString& directory) {
  if (directory.isEmpty()) return describeErrorNumber(ENOENT);
  // A snapshot or the log would refuse these too.
  struct stat status {};
  if (RString refusal; !r_mkdirs(directory, &refusal)) return describeMkdirsFailure(directory, errno, refusal);
  if (stat(directory.c_str(), &status) != 0) return describeErrorNumber(errno);
  if (!S_ISDIR(status.st_mode)) return describeErrorNumber(ENOTDIR);
  // The effective user is the one whose files the agent makes.
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return describeErrorNumber(errno);
  return {};
}

bool isToldSnapshotDirectoryFault(const RString& directory, const RString& reason) {
  return !ourToldReason.isEmpty() && directory == ourToldDirectory && reason == ourToldReason;
}

void checkSnapshotDirectory() {
  const RString directory = resolveSnapshotDirectory(ourOptions.settings().snapshotDirectory);
  if (const RString reason = whyNoFileCanBeMadeIn(directory); !reason.isEmpty()) {
    ourToldDirectory = directory;
    ourToldReason = reason;
    Logger::message(concat("Cannot write snapshots into ", directory, ": ", reason,
                           ". The JVM runs, but its snapshots are lost unless startup option 'dir=<directory>' names "
                           "a directory that you can write."),
                    stderr);
  }
}
