#pragma once

#include "foundation/RString.h"

// The directories of the log and of snapshots. A user who named one that cannot be written must learn it when the JVM
// starts, and not at its exit, when the whole profile is lost. The JVM runs on either way.

// Where snapshots go: "dir=" made absolute against the working directory, else "snapshots" in the settings directory.
// Relative where the working directory has no path, as when it was removed. Ends with '/'.
RString resolveSnapshotDirectory(const RString& given);

// Makes the directory where it is missing, as a snapshot or the log would, and answers why no file can be made in it,
// a link or a directory of another user's included; empty if one can. Any thread.
RString whyNoFileCanBeMadeIn(const RString& directory);

// Whether the user was told at the start that no snapshot can be written into the directory, for that reason.
// Any thread, once the agent has loaded.
bool isToldSnapshotDirectoryFault(const RString& directory, const RString& reason);

// Tells the user on standard error, and in the log, of a snapshot directory that cannot be written. Once, while the
// agent loads, after the options are applied. (The Logger tells of a log that it cannot create as it tries.)
void checkSnapshotDirectory();
