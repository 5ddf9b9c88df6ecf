#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"

// A short word for the application that a command line starts: the simple name of the main class, the name of the
// jar or source file, or that of a known server. The parameters begin with the launcher; the values of launcher options
// are passed over, and argument files ("@file") are read as the launcher reads them, a relative one from
// workingDirectory (this process's own when empty), up to 1 MiB each and, for
// one command line, up to 32 files and 1 MiB in all, beyond which they are passed over unopened (ArgumentFiles.h). The
// answer may be empty, and is cut to at most 128 bytes, between characters.
// recogniseOwnUi enables the names of Mirevantor's own user interface.
// No state; any thread, also before the agent has started.
RString getSessionNameByCommandLine(const RVectorSafe<RString>* parameters, bool recogniseOwnUi,
                                    const RString& workingDirectory = RString());

// The same for the command line of process `pid`, whose argument files are read as its owner could read them now, in
// its own view of the file system, a relative one from its working directory, within two seconds in all
// (ProcessArgumentFiles in ArgumentFiles.h).
// Where one that the scan reaches cannot be read so, for whatever reason, the name is "unknown": the files may have
// changed since the launcher read them, and a launcher that cannot read one does not start. Any thread.
RString getSessionNameOfProcess(const RVectorSafe<RString>* parameters, bool recogniseOwnUi, int pid);
