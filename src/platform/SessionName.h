#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"

// A short word for the application that a command line starts: the simple name of the main class, the name of the
// jar or source file, or that of a known server. The parameters begin with the launcher; the values of launcher options
// are passed over, and argument files ("@file") are read as the launcher reads them, a relative one from
// workingDirectory (the process's own, such as /proc/<pid>/cwd; this process's when empty), up to 1 MiB each and, for
// one command line, up to 32 files and 1 MiB in all, beyond which they are passed over unopened (ArgumentFiles.h). The
// answer may be empty, and is cut to at most 128 bytes, between characters.
// recogniseOwnUi enables the names of Mirevantor's own user interface.
// No state; any thread, also before the agent has started.
RString getSessionNameByCommandLine(const RVectorSafe<RString>* parameters, bool recogniseOwnUi,
                                    const RString& workingDirectory = RString());
