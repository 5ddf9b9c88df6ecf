#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// What a process may open: its file-system user and group, and its supplementary groups. The kernel judges an open by
// these, so this process learns what another could open by opening it with them.
struct ProcessRights {
  uid_t user = 0;
  gid_t group = 0;
  RVector<gid_t> groups;
};

// Those of process `pid` now, as this process's user namespace shows them; nullopt where it has gone, or /proc does
// not tell. Any thread.
std::optional<ProcessRights> readProcessRights(int pid);

// Reads the file `name` as readFileUpTo (FileUtils.h) does after openRegularFileForReading, from `directory` where it
// is relative, but only where a process with `rights` could open it: the kernel checks every directory on the way,
// every link followed and the file. Where `root` is a directory, and not -1 for this process's own root, the name is
// looked up as by a process whose root that is, such as /proc/<pid>/root of one in another mount namespace: an absolute
// name, a ".." and an absolute link all resolve under it, with the mounts seen there. A child process opens and reads
// the file, and hands the bytes over: it takes the root, and the rights unless this process's own are no more than
// those (the same user, and none of its groups missing there, or root's); this process's own root and rights never
// change. The child keeps no descriptor of this process but the socket to it, `root` and `directory`, nor its working
// directory. It has until `deadlineNs` (getTimeNs) for its answer, since a file system may never answer an open or a
// read (one in user space whose server does not) and another user may stop the child that acts as them; it is killed
// then. It is reaped before the call returns, unless it waits in the kernel for the file system even so: a later call
// reaps it then. While eight children act as the same user, reading or waiting so, no further one does, nor while 32 do
// in all. False with `out` empty and errno, as the open or the read gives it (EACCES where the rights are not enough,
// EFBIG where the file holds more than `most` bytes), ETIMEDOUT where the child did not answer in time or the deadline
// had passed before, EAGAIN where no child could act as that user (eight do, or the system could start no process),
// EUSERS where 32 children act as any users, or EPERM where this process may not take the root or the rights (it is not
// privileged to change its root or to act as another user). Any thread.
inline constexpr int MOST_CHILDREN_PER_OWNER = 8;
inline constexpr int MOST_CHILDREN = 4 * MOST_CHILDREN_PER_OWNER;

bool readRegularFileWith(const ProcessRights& rights, int root, int directory, const RString& name, int most,
                         int64_t deadlineNs, RVector<unsigned char>* out);
