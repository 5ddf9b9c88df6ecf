#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

// Owns a file descriptor, or nothing (-1):  FileDescriptor file(openFileForRead(path));
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : myFd(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : myFd(other.release()) {}
  ~FileDescriptor() { reset(-1); }

  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }

  bool isOpen() const { return myFd >= 0; }
  int get() const { return myFd; }
  int release() { return std::exchange(myFd, -1); }

  // For writers, since some file systems report a failed write only here. False leaves the cause in errno.
  bool close() { return !isOpen() || ::close(release()) == 0; }

 private:
  // Keeps errno, which the caller of a failed function is about to read.
  void reset(int fd) {
    const int savedErrno = errno;
    close();
    myFd = fd;
    errno = savedErrno;
  }

  int myFd = -1;
};

struct FileStreamCloser {
  void operator()(FILE* stream) const { fclose(stream); }
};

// Owns a C stream:  FileStream stream(r_fopen(path, "r"));
using FileStream = std::unique_ptr<FILE, FileStreamCloser>;
