/*
 * Ties descriptors to a reader or a writer for the dominator computation, and turns failures to
 * open, read or write into fatal errors.
 */
#include "analysis/FileHolders.h"

#include <fcntl.h>

#include "foundation/Logger.h"
#include "platform/FileUtils.h"

namespace {

// A descriptor that a holder can close; -1 if the file was not created.
int duplicate(const TemporaryFile& file) {
  // The holder closes its copy, while the TemporaryFile keeps its own descriptor for further
  // passes.
  return fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
}

}  // namespace

FileReaderHolder::FileReaderHolder(const RString& path) : FileReaderHolder(path, openFileForRead(path)) {}

FileReaderHolder::FileReaderHolder(const TemporaryFile& file) : FileReaderHolder(file.path(), duplicate(file)) {
  // A duplicated descriptor shares its position with the original, which stands behind the last
  // byte after writing or an earlier pass.
  rewind();
}

FileReaderHolder::FileReaderHolder(const RString& path, int fd) : myFile(fd), myPath(path), myReader(fd) {
  if (!myFile.isOpen()) Logger::error(concat("Failed to open file for reading: ", path));
}

void FileReaderHolder::failAt(int value) const {
  // The end is tested first, since the value means nothing if the file ran out.
  if (myReader.atEnd()) Logger::error(concat("Unexpected end of file: ", myPath));
  Logger::error(concat("Bad value ", value, " in file: ", myPath));
}

FileWriterHolder::FileWriterHolder(const TemporaryFile& file)
    : myFile(duplicate(file)), myWriter(myFile.get(), ByteOrder::Little) {
  if (!myFile.isOpen()) Logger::error(concat("Failed to open file for writing: ", file.path()));
  Logger::message(concat("File opened for writing: ", file.path()));
}

void FileWriterHolder::close() {
  const RString& error = myWriter.close(myFile);
  if (!error.isEmpty()) Logger::error(concat("write error: ", error));
}
