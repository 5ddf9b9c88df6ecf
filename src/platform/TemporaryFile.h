#pragma once

#include "foundation/RString.h"
#include "platform/FileDescriptor.h"

// A new file that the agent names itself, usually in a directory that other users can write: created exclusively,
// through no link, close-on-exec, with mode 0600, and open for reading and writing. Removed with its owner.
//
// Use the descriptor rather than open the path again.
class TemporaryFile {
 public:
  // Owns nothing.
  TemporaryFile() = default;

  // Creates <pathPrefix><suffix> or, if that name is taken, <pathPrefix>_<random number><suffix>.
  // On failure isOpen() is false, errno holds the cause and path() is the name last tried.
  explicit TemporaryFile(const RString& pathPrefix, const char* suffix = "");

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  ~TemporaryFile() { remove(); }

  bool isOpen() const { return myFile.isOpen(); }
  int fd() const { return myFile.get(); }
  const RString& path() const { return myPath; }

  // Closes the descriptor and reports a late write error; the file stays until it is removed.
  bool close() { return myFile.close(); }

  // Removes the name now. The descriptor stays usable, and not even a crash leaves the file behind.
  void remove() noexcept;

  // Leaves the name alone from now on: the file was renamed, or must outlive its owner.
  void keep() { myOwnsName = false; }

 private:
  RString myPath;
  FileDescriptor myFile;
  bool myOwnsName = false;
};
