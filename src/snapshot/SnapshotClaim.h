#pragma once

#include <memory>

#include "foundation/RString.h"
#include "platform/FileDescriptor.h"

// The file that a snapshot is written into: "<name>.part" (or a name of its own, see claimReplacing) beside the
// snapshot's name, which it takes only once it is
// whole. So a file under a snapshot's name is never a partial one, however the JVM ends meanwhile; one that dies leaves
// the .part file behind. The file is written through the descriptor that created it, and neither name is opened again:
// whatever someone else puts at them meanwhile, such as a link or a FIFO, is neither written through nor waited for,
// and only the file that was written can take the snapshot's name.
//
// The claim holds a lock on its file (flock) until the snapshot has its name, so that a .part file whose lock is free
// is one that nobody writes any more, such as that of a JVM that died during a capture. Nobody but this user may open a
// .part file, so that nobody else can hold its lock; the snapshot gets the usual mode with its name.
//
// The directory is judged as the agent's own output directories are, every link on the way included (see
// openOutputDirectory), and the claim holds it open: the files are made, renamed and removed in the directory that was
// judged, whatever its path leads to meanwhile.
//
// Any thread, one at a time. Nothing is logged.
class SnapshotClaim {
 public:
  // Reserves a snapshot's name among the JVMs that share a directory, and shows every one of them that it is taken:
  // creates the .part file exclusively, and gives it up again if something has the name already. nullptr if the name
  // is taken (errno EEXIST) or the file cannot be made (errno says why, and `refusal`, where it is not empty, why the
  // directory is refused). An existing .part file is never taken over: it may be a snapshot that could not be given
  // its name.
  static std::unique_ptr<SnapshotClaim> claimFree(const RString& path, RString* refusal);

  // The same for a snapshot that is to replace whatever has its name. A .part file of this user that nobody writes is
  // taken over and emptied. Where the .part name holds what is not this user's to take, such as another user's file
  // or a link, or a file of this user's that its mode or a lease keeps from being written, the claim's file has a name
  // of its own beside it, "<name>.<random>.part". What is there is never opened unless it is this user's own file.
  // nullptr if no file can be had, as when another capture is writing the .part file or the directory is refused,
  // with `refusal` saying why.
  static std::unique_ptr<SnapshotClaim> claimReplacing(const RString& path, RString* refusal);

  // Removes the .part file, unless it has been published or kept.
  ~SnapshotClaim() { discard(); }

  SnapshotClaim(const SnapshotClaim&) = delete;
  SnapshotClaim& operator=(const SnapshotClaim&) = delete;

  // The snapshot's name.
  const RString& path() const { return myPath; }
  // The name of the file while it is written.
  const RString& partPath() const { return myPartPath; }

  // Open for reading and writing, and empty at first. -1 once published or discarded.
  int fd() const { return myFile.get(); }

  // Whether the .part file is still this claim's to remove.
  bool ownsPart() const { return myOwnsPart; }

  // Closes the file, which may report a late write error, and gives it the snapshot's name, in place of whatever has
  // that. Answers the error text, or an empty one. Should the .part name hold another file by now, nothing is renamed;
  // should the rename be refused, as for another user's file at the name in a sticky directory, or a directory there,
  // the snapshot stays under its .part name, and the text says so, if that name still holds it. Neither is removed
  // afterwards.
  RString publish();

  // Closes and removes the .part file, if that is still the one written; answers whether it is gone.
  bool discard();

 private:
  SnapshotClaim(FileDescriptor directory, const RString& path, RString partPath, FileDescriptor file);

  // The directory of the path, if it may be written into; else `refusal` says why, unless it is missing or cannot be
  // entered (errno).
  static FileDescriptor openDirectory(const RString& path, RString* refusal);
  // Takes the directory only if it answers a claim.
  static std::unique_ptr<SnapshotClaim> create(FileDescriptor& directory, const RString& path, RString partPath,
                                               bool takesOverAbandoned);
  // Why a file could not be had with this errno, as a sentence about the .part file of the path.
  static RString describeRefusal(const RString& path, int error);

  const FileDescriptor myDirectory;
  const RString myDirectoryPath;
  const RString myPath;
  const RString myName;
  const RString myPartPath;
  const RString myPartName;
  FileDescriptor myFile;
  bool myOwnsPart = true;
};

// The claims that the Java half makes for the captures it is about to ask for, held until a capture takes them. Any
// thread; the lock of these two is a leaf.
void holdClaim(std::unique_ptr<SnapshotClaim> claim);
// The claim held for that path, or nullptr; none is held for it afterwards.
std::unique_ptr<SnapshotClaim> takeClaim(const RString& path);
