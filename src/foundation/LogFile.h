#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/RString.h"

// How log files are named and chosen. The Logger decides when.

// The name with '-' for every control byte and for each of \ / < > | " : ? *
RString toFileNamePart(const RString& name);

// The outcome of opening a log file for appending. The receiver owns the stream.
//
// Only a regular file that this process's user owns, with no other name, is opened, and never through a link; what
// fails that, or any other open, is passed over for the next name.
struct OpenedLogFile {
  FILE* stream = nullptr;      // null on failure
  RString path;                // on failure, the path last tried, or the directory once every name tried is taken
  RString failure;             // on failure, why no name in the directory can serve
  bool isNameTooLong = false;  // on failure, the file's own name is longer than a file system takes: no directory helps
};

// <directory>/<session>-<pid>.log, else <session>-<pid>-2.log, -3 and so on.
OpenedLogFile openProcessLogFile(const RString& directory, const RString& sessionName);

// <directory>/<session>.<n>.log: the session's highest number, or the first after it whose file is not over the limit.
OpenedLogFile openUnitedLogFile(const RString& directory, const RString& sessionName, int64_t sizeLimit);
