#pragma once

#include <cstdint>

#include "foundation/AbstractWriter.h"
#include "foundation/RString.h"
#include "platform/FileDescriptor.h"

// What a writer tells the user about an errno value. Never empty.
RString getWriteErrorText(int errorNumber);

// Writes to a file, and can frame what it writes as records: a tag byte, an int 0, the body's length as an unsigned
// int, and the body. Records are not nested.
//
// A failed write or seek does not stop the writing: the owner asks for firstError() when the file is complete.
// The descriptor stays the creator's, must outlive the writer, and is taken to stand at offset 0.
class SnapshotWriter final : public AbstractWriter {
 public:
  // A longer body is written whole, with the length field at 0xFFFFFFFF.
  static constexpr int64_t MAX_RECORD_LENGTH = 0xFFFFFFFE;

  SnapshotWriter(int fd, ByteOrder byteOrder);

  // Flushes. An open record keeps the length 0.
  ~SnapshotWriter() override { flush(); }

  void flush() override;

  // Ends the writing: flushes and closes the file, which must be the one written to. Answers firstError().
  const RString& close(FileDescriptor& file);

  // Empty while nothing has failed.
  const RString& firstError() const { return myFirstError; }

  // The offset of the next byte to be written.
  int64_t filePosition() const { return myFileOffset + myPosition; }

  // For appending to an existing file.
  void seekToEnd();

  // Open and close a record. Closing seeks back to fill in the length. Calling them out of turn is fatal.
  void beginTag(int tag);
  void endTag();

  // Starts a record whose length is known, which needs no seek and no endTag().
  void writeRecordHead(int tag, uint32_t length);

  // Continues the open record in a new one with the same tag, if that many more bytes might make it too long.
  void ensureRecordRoom(int64_t byteCount) {
    if (filePosition() - myLengthPos + byteCount > MAX_RECORD_LENGTH) [[unlikely]] {
      splitRecord();
    }
  }

  // The number of objects in a heap dump is a header property, but known only much later. So the header holds a
  // string of fixed width, which writeOidCount() replaces.
  void writeOidCountPlaceholder();
  void writeOidCount(int count);

 private:
  static constexpr int BUFFER_SIZE = 1 << 20;
  static constexpr int NONE = -1;

  void splitRecord();
  void writeOidCountText(int count);
  void seek(int64_t offset, int whence);
  void recordError(int errorNumber);

  const int myFd;
  int64_t myFileOffset = 0;  // where the first byte of the buffer will land
  int myOpenTag = NONE;
  int64_t myLengthPos = NONE;
  int64_t myOidCountPos = NONE;
  RString myFirstError;
};
