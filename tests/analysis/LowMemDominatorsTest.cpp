// What only the computation with files can meet: files that change or fail while it runs.

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <future>

#include "analysis/DominatorComputerSNCA_LowMem.h"
#include "analysis/FileHolders.h"
#include "support/IntFiles.h"
#include "support/LogCapture.h"
#include "support/Process.h"

namespace fs = std::filesystem;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

class LowMemDominators : public testing::Test {
 protected:
  // Of the chain 1 -> 3 -> 2, whatever the input file holds by now.
  std::vector<int> compute() const {
    auto refs = std::make_unique<RefTable>("r", 4);
    for (auto [source, target] : {std::pair{1, 3}, {3, 2}}) {
      refs->createRefs(source, 1);
      refs->setRef(source, target, 0);
    }
    BigIntArray64Presized result("i", 4);
    const int root = 1;
    const DominatorComputerSNCA_LowMem computer(input.c_str(), 4, std::move(refs), {&root, 1}, result,
                                                temporary.path().c_str());
    return {result.data(), result.data() + 4};
  }

  void TearDown() override { EXPECT_THAT(filesIn(temporary.path()), IsEmpty()); }

  LogCapture log;
  TempDirectory temporary;
  fs::path input = log.directory() / "input";
};

TEST_F(LowMemDominators, InputThatChangedIsRefused) {
  putFile(input, bytesOfInts({4, 1, 3, 0, 1, 2}));
  EXPECT_THAT(compute(), ElementsAre(0, 0, 3, 1));

  const std::vector<int> changed[] = {
      {5, 1, 3, 0, 1, 2}, {4, 1, 3, 0, 1}, {4, 1, 4, 0, 1, 2}, {4, 1, -1, 0, 1, 2}, {4, -1, 0, 0}};
  for (const std::vector<int>& values : changed) {
    putFile(input, bytesOfInts(values));
    EXPECT_THROW(compute(), ZFXRuntimeException) << testing::PrintToString(values);
  }
  fs::remove(input);
  EXPECT_THROW(compute(), ZFXRuntimeException);
  EXPECT_THAT(log.text(), HasSubstr("Failed to open file for reading: " + input.string()));
}

// Opening a pipe holds the computation up after it has written two of its files.
TEST_F(LowMemDominators, TemporaryFilesArePrivate) {
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  auto computation = std::async(std::launch::async, [&] { return compute(); });
  EXPECT_TRUE(eventually([&] { return log.text().find("_dcc: 3") != std::string::npos; }));

  std::vector<std::vector<int>> contents;
  for (const fs::path& file : filesIn(temporary.path())) {
    EXPECT_THAT(file.filename().string(), ContainsRegex("^zfxtmp_[0-9]+_(node2ordinal|parent)\\.tmp$"));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    contents.push_back(intsOfBytes(contentsOf(file)));
  }
  EXPECT_THAT(contents, ElementsAre(ElementsAre(0, 1, 3, 2), ElementsAre(0, 0, 1, 2)));

  putFile(input, "");
  EXPECT_THROW(computation.get(), ZFXRuntimeException);
}

TEST_F(LowMemDominators, TemporaryFileThatIsCutShortIsRefused) {
  const TemporaryFile file((temporary / "values").c_str());
  FileWriterHolder writer(file);
  writer.write(1);
  writer.write(2);
  writer.close();
  fs::resize_file(file.path().c_str(), 7);

  FileReaderHolder reader(file);
  EXPECT_EQ(reader.read(2), 1);
  EXPECT_THROW(reader.read(2), ZFXRuntimeException);
}

TEST_F(LowMemDominators, WriteErrorIsReported) {
  constexpr int MAX_FILE_SIZE = 1 << 20;  // room for the log
  const TemporaryFile file((temporary / "values").c_str());
  FileWriterHolder writer(file);

  rlimit usual{};
  getrlimit(RLIMIT_FSIZE, &usual);
  const rlimit small{MAX_FILE_SIZE, usual.rlim_max};
  const auto handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  for (int i = 0; i < MAX_FILE_SIZE; i++) writer.write(i);
  setrlimit(RLIMIT_FSIZE, &usual);
  signal(SIGXFSZ, handler);

  EXPECT_THROW(writer.close(), ZFXRuntimeException);
  EXPECT_THAT(log.text(), HasSubstr("write error: "));
}

}  // namespace
