#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "platform/FileDescriptor.h"
#include "platform/ProcessRights.h"

// The Java launcher's argument files: "java @file" reads more launcher parameters from the file. /proc shows the
// command line as it was typed, so whoever looks for the main class there must read the files again.

// The parameters in an argument file's text, as the launcher splits it: at white space; quotes, single or double,
// keep white space in a parameter and may join pieces of one, up to the end of the line, which ends both; inside quotes
// a backslash escapes the next character (\n, \t, \r and \f stand for their control characters), and one at the end
// of a line continues the parameter on the next, after that line's leading white space; a '#' that begins a parameter
// starts a comment up to the line's end.
RVectorSafe<RString> splitArgumentFile(std::string_view text);

// What the argument files of one command line may cost in all: a process may name any number of files, and any file
// any number of times, of which the launcher's own are a few small ones.
struct ArgumentFileBudget {
  int filesLeft = 32;
  int bytesLeft = 1 << 20;
};

// The parameters in the file. A relative path is taken from the directory, or from this process's working directory
// when it is empty. What is not a regular file, or cannot be read, holds none, and is not even opened: the launcher has
// read the file already, a FIFO must not be waited for, and a device may act on an open. Nor does a file of more than
// 1 MiB, or of more bytes than the budget has left. Each file named costs the budget one file, and the bytes read;
// once it has none left, a file is not opened and holds none. Any thread.
RVectorSafe<RString> readArgumentFile(const RString& path, const RString& workingDirectory, ArgumentFileBudget* budget);

// The argument files of another process's command line, read as its owner could read them now: each is opened with
// their rights, in the process's own view of the file system, from its root and a relative one from its working
// directory (ProcessRights.h). Whoever looks at the process may be root, or in another mount namespace, and the files
// may have changed since its launcher read them. All the files that one object reads share two seconds from its
// making, whatever their number, since each may be held up by a file system that does not answer.
class ProcessArgumentFiles {
 public:
  explicit ProcessArgumentFiles(int pid);

  // The parameters in the file, as readArgumentFile gives them, within its limits. nullopt where it cannot be opened
  // or read now for any reason, such as the owner's rights, a file that is gone or is no regular file, a lease that
  // holds up the open, a file system that does not answer before the two seconds are over, or the owner's children,
  // or all, that wait for one already (see readRegularFileWith): what the launcher read is unknown then. For the last
  // two, which say nothing of the file, the log says why, once for each owner and reason in the life of this process,
  // and for all children taken once in all. Any thread.
  std::optional<RVectorSafe<RString>> read(const RString& path, ArgumentFileBudget* budget) const;

 private:
  int myPid;
  int64_t myDeadlineNs;
  std::optional<ProcessRights> myOwnerRights;
  FileDescriptor myRoot;
  bool myIsRootOurs = false;
  FileDescriptor myWorkingDirectory;
};
