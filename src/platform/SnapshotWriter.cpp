#include "platform/SnapshotWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/ErrorTexts.h"
#include "foundation/Logger.h"
#include "platform/FileUtils.h"

RString getWriteErrorText(int errorNumber) {
  RString text = getEnglishErrorMessage(errorNumber);
  if (text.isEmpty()) {
    text = r_strerror(errorNumber);
  }
  return text.isEmpty() ? RString("Write error") : text;
}

SnapshotWriter::SnapshotWriter(int fd, ByteOrder byteOrder) : AbstractWriter(BUFFER_SIZE, byteOrder), myFd(fd) {}

void SnapshotWriter::flush() {
  if (myPosition > 0 && !writeFully(myFd, myBuffer.get(), myPosition)) {
    recordError(errno);
  }
  myFileOffset += myPosition;
  myPosition = 0;
}

const RString& SnapshotWriter::close(FileDescriptor& file) {
  R_ASSERT(file.get() == myFd);
  flush();
  if (!file.close()) {
    recordError(errno);
  }
  return myFirstError;
}

void SnapshotWriter::seekToEnd() {
  seek(0, SEEK_END);
}

void SnapshotWriter::writeRecordHead(int tag, uint32_t length) {
  R_ASSERT(myOpenTag == NONE);
  writeByte(tag);
  writeInt(0);
  writeInt(static_cast<int>(length));
}

void SnapshotWriter::beginTag(int tag) {
  writeRecordHead(tag, 0);
  myOpenTag = tag;
  myLengthPos = filePosition() - static_cast<int>(sizeof(uint32_t));
}

void SnapshotWriter::endTag() {
  R_ASSERT(myOpenTag != NONE);
  const int64_t length = filePosition() - myLengthPos - static_cast<int>(sizeof(uint32_t));
  seek(myLengthPos, SEEK_SET);
  writeInt(static_cast<int>(std::min(length, MAX_RECORD_LENGTH + 1)));
  seekToEnd();
  myOpenTag = NONE;
  myLengthPos = NONE;
}

void SnapshotWriter::splitRecord() {
  const int tag = myOpenTag;
  endTag();
  beginTag(tag);
}

void SnapshotWriter::writeOidCountPlaceholder() {
  myOidCountPos = filePosition();
  writeOidCountText(0);
}

void SnapshotWriter::writeOidCount(int count) {
  R_ASSERT(myOidCountPos != NONE);
  seek(myOidCountPos, SEEK_SET);
  writeOidCountText(count);
  seekToEnd();
}

void SnapshotWriter::writeOidCountText(int count) {
  constexpr int WIDTH = 10;
  char text[16];
  const int length = snprintf(text, sizeof(text), "%*d", WIDTH, count);
  R_ASSERT(length == WIDTH);
  writeString(text);
}

void SnapshotWriter::seek(int64_t offset, int whence) {
  flush();
  const off64_t reached = lseek64(myFd, offset, whence);
  if (reached < 0) {
    recordError(errno);
  } else {
    myFileOffset = reached;
  }
}

void SnapshotWriter::recordError(int errorNumber) {
  if (myFirstError.isEmpty()) {
    myFirstError = getWriteErrorText(errorNumber);
  }
}
