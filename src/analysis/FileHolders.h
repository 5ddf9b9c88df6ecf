#pragma once

#include "foundation/RString.h"
#include "platform/FileDescriptor.h"
#include "platform/FileReader.h"
#include "platform/SnapshotWriter.h"
#include "platform/TemporaryFile.h"

// One pass over a file of little-endian ints, for a computation that cannot go on without it: every failure is fatal.

class FileReaderHolder {
 public:
  explicit FileReaderHolder(const RString& path);

  // Reads through the file's descriptor, since its name may have been given to another file meanwhile.
  explicit FileReaderHolder(const TemporaryFile& file);

  // The next value, which must exist and lie from 0 to max.
  int read(int max) {
    const int value = myReader.readIntLE();
    if (myReader.atEnd() || value < 0 || value > max) failAt(value);
    return value;
  }

  void rewind() { myReader.seek(0); }

 private:
  FileReaderHolder(const RString& path, int fd);

  [[noreturn]] void failAt(int value) const;

  FileDescriptor myFile;
  RString myPath;
  FileReader myReader;
};

class FileWriterHolder {
 public:
  // The file must be new and empty.
  explicit FileWriterHolder(const TemporaryFile& file);

  void write(int value) { myWriter.writeInt(value); }

  // The only place where a failed write shows.
  void close();

 private:
  FileDescriptor myFile;
  SnapshotWriter myWriter;
};
