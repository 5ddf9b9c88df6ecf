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

RString errorText(int errorNumber) {
  RString text = getEnglishErrorMessage(errorNumber);
  return text.isEmpty() ? r_strerror(errorNumber) : text;
}

RString parentOf(const RString& path) {
  return RString(path.view().substr(0, path.view().rfind('/') + 1));
}

void checkLog() {
  if (!Logger::isLogLostUntold()) return;
  const RString path = Logger::getLogFilePath();
  const RString reason = whyNoFileCanBeMadeIn(parentOf(path));
  Logger::message(
      concat("Cannot create the log file ", path, reason.isEmpty() ? "" : ": ", reason,
             ". The agent runs without a log; the option 'logdir=<directory>' of a later load puts it elsewhere."),
      stderr);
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
  if (directory.isEmpty()) return errorText(ENOENT);
  // A snapshot or the log would refuse these too.
  struct stat status {};
  if (RString refusal; !r_mkdirs(directory, &refusal)) {
    const int error = errno;
    if (!refusal.isEmpty()) return refusal;
    if (error == ELOOP) return "a link of another user's lies on the way";
    // Else the file system refused to make it.
    if (error == EPERM && stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      return "it belongs to another user";
    }
    return errorText(error);
  }
  if (stat(directory.c_str(), &status) != 0) return errorText(errno);
  if (!S_ISDIR(status.st_mode)) return errorText(ENOTDIR);
  // The effective user is the one whose files the agent makes.
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errorText(errno);
  return {};
}

bool isToldSnapshotDirectoryFault(const RString& directory, const RString& reason) {
  return !ourToldReason.isEmpty() && directory == ourToldDirectory && reason == ourToldReason;
}

void checkOutputDirectories() {
  checkLog();
  checkSnapshotDirectory();
}
