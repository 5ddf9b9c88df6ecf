#include "snapshot/FileMemoryMapper.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <csignal>
#include <random>

#include "platform/FileDescriptor.h"
#include "snapshot/WriteBatch.h"
#include "support/Emulation.h"
#include "support/LogCapture.h"
#include "support/ScopedOptions.h"

namespace {

using testing::HasSubstr;

constexpr int PAGE = 4096;
constexpr int64_t WHOLE = FileMemoryMapper::END_OF_FILE;

class FileMemoryMapperTest : public testing::Test {
 protected:
  FileMemoryMapperTest() { putFile(path, expected); }

  // The mapper borrows the descriptor.
  FileMemoryMapper mapperOf(int64_t regionStart, int64_t regionEnd) {
    if (!myFile.isOpen()) myFile = FileDescriptor(open(path.c_str(), O_RDWR));
    return {myFile.get(), path.c_str(), regionStart, regionEnd};
  }

  LogCapture log;
  const std::filesystem::path path = log.directory() / "file";
  std::string expected = std::string(20 * PAGE + 123, '.');

 private:
  FileDescriptor myFile;
};

TEST_F(FileMemoryMapperTest, ValuesInAnyOrderReachTheFileDirectlyAndInBatches) {
  std::mt19937_64 random(1);
  for (const char* options : {"", "_page_size=1,_page_count=1", "_page_size=10,_page_count=3"}) {
    for (const int batchCapacity : {0, 5, 300, 100'000}) {
      std::vector<std::pair<int, int>> places;  // they tile the file, and so cross every edge
      for (int offset = 0, size = 0; offset < std::ssize(expected); offset += size) {
        size = std::min<int>(1 + random() % 8, expected.size() - offset);
        places.emplace_back(offset, size);
      }
      std::shuffle(places.begin(), places.end(), random);

      const ScopedOptions scoped(options);
      FileMemoryMapper mapper = mapperOf(0, WHOLE);
      WriteBatch batch(mapper, batchCapacity);
      for (const auto& [offset, size] : places) {
        const auto value = static_cast<int64_t>(random());
        batchCapacity == 0 ? mapper.put(offset, value, size) : batch.put(offset, value, size);
        for (int i = 0; i < size; i++) expected[offset + i] = static_cast<char>(value >> 8 * (size - 1 - i));
      }
      batch.flush();
      mapper.close();
      EXPECT_FALSE(mapper.hasFailed());
      EXPECT_TRUE(contentsOf(path) == expected) << options << ' ' << batchCapacity;
    }
  }
  EXPECT_THAT(log.text(), HasSubstr(" length=82043 (0 MB)\n start=0 (0 MB) startAligned=0\n end=82043 (0 MB) "
                                    "endAligned=86016\n regionSize=86016 (0 MB)\n osPageSize=4096\n page=65536\n "
                                    "pageCount=16"));
  EXPECT_THAT(log.text(), HasSubstr(" page=8192\n pageCount=3"));
}

TEST_F(FileMemoryMapperTest, GivesUpTheLeastRecentlyUsedWindow) {
  const ScopedOptions options("_page_size=4,_page_count=2");
  FileMemoryMapper mapper = mapperOf(0, WHOLE);
  for (const int64_t window : {0, 1, 0, 2, 0, 2}) mapper.put(window * PAGE, 1, 1);
  mapper.close();
  EXPECT_THAT(log.text(), HasSubstr("~FileMemoryMapper: 3"));
}

TEST_F(FileMemoryMapperTest, WritesBeyondFourGibibytes) {
  const int64_t offset = (int64_t{5} << 30) - 2;
  std::filesystem::resize_file(path, offset + 4);
  FileMemoryMapper mapper = mapperOf(0, WHOLE);
  WriteBatch batch(mapper, 1);
  batch.put(offset, 0x61626364, 4);
  batch.flush();
  char bytes[5] = {};
  EXPECT_EQ(pread(FileDescriptor(open(path.c_str(), O_RDONLY)).get(), bytes, 4, offset), 4);
  EXPECT_STREQ(bytes, "abcd");
}

TEST_F(FileMemoryMapperTest, KeepsToItsRegion) {
  FileMemoryMapper mapper = mapperOf(10, 20);
  mapper.put(16, 1, 4);
  EXPECT_THROW(mapper.put(17, 1, 4), ZFXRuntimeException);
  EXPECT_THROW(mapper.put(9, 1, 1), ZFXRuntimeException);
  EXPECT_THAT(log.text(), HasSubstr("FileMemoryMapper: bad offset 17 dataSize=4"));

  EXPECT_THROW(mapperOf(10, 10), ZFXRuntimeException);
  EXPECT_THROW(mapperOf(0, 1 << 20), ZFXRuntimeException);
  EXPECT_FALSE(FileMemoryMapper(-1, "/no/such/file", 0, WHOLE).isOpened());
  EXPECT_THAT(log.text(), HasSubstr("FileMemoryMapper: error: /no/such/file\n invalid length=-1"));
}

TEST_F(FileMemoryMapperTest, FailsWhenTheLastPageHasNoRoom) {
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const rlimit tight{expected.size() + 1, before.rlim_max};
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tight);
  EXPECT_TRUE(mapperOf(0, WHOLE).hasFailed());
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_TRUE(contentsOf(path) == expected);
}

TEST_F(FileMemoryMapperTest, FailsWhereAStoreWouldRaiseSigbus) {
  SKIP_IF_EMULATED("madvise is ignored");
  if (madvise(nullptr, 0, MADV_POPULATE_WRITE) != 0) GTEST_SKIP() << "needs Linux 5.14";
  FileMemoryMapper mapper = mapperOf(0, WHOLE);
  mapper.put(0, 1, 1);
  std::filesystem::resize_file(path, PAGE);
  mapper.put(18 * PAGE, 1, 1);
  EXPECT_TRUE(mapper.hasFailed());
}

}  // namespace
