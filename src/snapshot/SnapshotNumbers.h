#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/RString.h"

// The numbers of a session's snapshots of one name: "<name><extension>" is 0, "<name>-<N><extension>" is N, and
// either with ".part" after it is that name claimed, by a capture that is writing or by one that died.
//
// The highest number that a file of this user's has in `directory`, judged as the output directories are (see
// openOutputDirectory); -1 if there is none, or the directory cannot be read. Names of other users count for nothing:
// whoever else can write the directory could give one the highest number there is. Numbers of more than eighteen
// digits are passed over, so that a caller may count on from the answer in 64 bits, by far more than it ever tries.
// At most MOST_LISTED_ENTRIES entries are looked at, since whoever can write the directory can fill it, and the exit's
// capture would wait for them.
//
// Any thread. Nothing is logged.
int64_t highestOwnSnapshotNumber(const RString& directory, std::string_view name, std::string_view extension);

// Whether a file of this user's has the snapshot name `path`, or that name claimed. Asked of the names themselves, not
// of the directory's list, so that a directory that the user may write but not read answers too.
bool isOwnSnapshotName(const RString& path);

// Far more than the files of the snapshot directories that people keep.
constexpr int MOST_LISTED_ENTRIES = 100'000;
