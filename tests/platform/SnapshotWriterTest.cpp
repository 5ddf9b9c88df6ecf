#include "platform/SnapshotWriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "foundation/Logger.h"
#include "platform/FileUtils.h"
#include "support/Files.h"

namespace {

using namespace std::string_literals;

class SnapshotWriterTest : public testing::Test {
 protected:
  std::string bytesAt(int64_t offset, size_t count) const {
    std::string bytes(count, '?');
    bytes.resize(pread(file.get(), bytes.data(), count, offset));
    return bytes;
  }

  // Lets the file grow by a hole, which costs no disk space.
  void skipTo(int64_t offset) {
    writer.flush();
    ASSERT_TRUE(setFileSize(file.get(), offset));
    writer.seekToEnd();
  }

  TempDirectory directory;
  const std::filesystem::path path = directory / "file";
  FileDescriptor file{openFileForReadAndWrite(path.c_str())};
  SnapshotWriter writer{file.get(), ByteOrder::Big};
};

TEST_F(SnapshotWriterTest, FramesRecordsAndPatchesTheObjectCount) {
  writer.writeByte('h');
  writer.beginTag(0x25);
  writer.writeOidCountPlaceholder();
  writer.flush();
  writer.writeByte('x');
  writer.endTag();
  writer.writeRecordHead(1, 1);
  writer.writeByte('y');
  writer.writeOidCount(1234);
  writer.beginTag(0x2C);
  writer.endTag();
  EXPECT_EQ(writer.filePosition(), 44);
  EXPECT_TRUE(writer.close(file).isEmpty());
  EXPECT_EQ(contentsOf(path),
            "h\x25\0\0\0\0\0\0\0\x0F\0\0\0\x0A      1234x"
            "\1\0\0\0\0\0\0\0\1y"
            "\x2C\0\0\0\0\0\0\0\0"s);
}

TEST_F(SnapshotWriterTest, RefusesCallsOutOfTurn) {
  EXPECT_THROW(writer.endTag(), ZFXRuntimeException);
  EXPECT_THROW(writer.writeOidCount(1), ZFXRuntimeException);
  writer.beginTag(1);
  EXPECT_THROW(writer.beginTag(1), ZFXRuntimeException);
}

TEST_F(SnapshotWriterTest, SplitsARecordBeforeItsLengthOverflows) {
  const int64_t end = 5 + SnapshotWriter::MAX_RECORD_LENGTH - 100;
  writer.beginTag(0x1C);
  skipTo(end);
  writer.ensureRecordRoom(100);
  EXPECT_EQ(writer.filePosition(), end);
  writer.ensureRecordRoom(101);
  writer.writeByte('x');
  writer.endTag();
  EXPECT_EQ(bytesAt(0, 9), "\x1C\0\0\0\0\xFF\xFF\xFF\x96"s);
  EXPECT_EQ(bytesAt(end, 20), "\x1C\0\0\0\0\0\0\0\1x"s);
}

TEST_F(SnapshotWriterTest, SaturatesTheLengthOfAnOverlongRecord) {
  writer.beginTag(0x1C);
  skipTo(int64_t{5} << 30);
  writer.endTag();
  EXPECT_EQ(bytesAt(5, 4), "\xFF\xFF\xFF\xFF");
}

TEST_F(SnapshotWriterTest, ReportsAShortWriteAndKeepsTheFirstError) {
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const rlimit small{100, before.rlim_max};
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  writer.writeZeros(101);
  writer.flush();
  setrlimit(RLIMIT_FSIZE, &before);

  ::close(file.get());
  EXPECT_STREQ(writer.close(file).c_str(), getWriteErrorText(EFBIG).c_str());
}

TEST_F(SnapshotWriterTest, ReportsAFailedClose) {
  ::close(file.get());
  EXPECT_STREQ(writer.close(file).c_str(), getWriteErrorText(EBADF).c_str());
}

TEST_F(SnapshotWriterTest, ReportsAFailedSeek) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
  SnapshotWriter piped(writeEnd.get(), ByteOrder::Big);
  piped.beginTag(1);
  piped.endTag();
  EXPECT_STREQ(piped.firstError().c_str(), getWriteErrorText(ESPIPE).c_str());
}

}  // namespace
