#include <gmock/gmock.h>

#include "analysis/Dominators.h"
#include "analysis/NewDominatorSupport.h"
#include "support/Files.h"
#include "support/Fuzz.h"
#include "support/IntFiles.h"

namespace {

TEST(DominatorFiles, BothAlgorithmsAgreeOnAnyInput) {
  const TempDirectory files;
  const TempDirectory temporary;
  const auto run = [&](const char* algorithm) {
    DominatorResult code = DominatorResult::Failed;
    try {
      code = dcImpl((files / "in").c_str(), (files / "out").c_str(), algorithm, temporary.path().c_str());
    } catch (const ZFXRuntimeException&) {
    } catch (const std::bad_alloc&) {
    }
    return std::pair(code, contentsOf(files / "out"));
  };

  const std::vector<std::string> seeds = {
      bytesOfInts({4, 1, 2, 1, 3, 0, 1, 1}),
      bytesOfInts({7, 2, 2, 3, 3, 4, 2, 4, 2, 4, 5, 2, 6, 1, 1, 6, 2, 3, 5, 3, 1, 5, 1}),
  };
  fuzz(seeds, [&](const std::string& input) {
    // A large node count that is still allowed only takes time: the sanitizer touches what is reserved for it.
    const std::vector<int> values = intsOfBytes(input + std::string(3, '\0'));
    if (!values.empty() && values[0] > 1 << 20 && values[0] < 1 << 28) return;

    putFile(files / "in", input);
    const auto [code, output] = run("snca");
    EXPECT_EQ(run("low_mem"), std::pair(code, output));
    EXPECT_EQ(intsOfBytes(output).size(), code == DominatorResult::Ok ? values[0] - 1U : 0U);
    EXPECT_THAT(filesIn(temporary.path()), testing::IsEmpty());
  });
}

TEST(DominatorFiles, AnyOutputGivesOnlyIncludedDominators) {
  const TempDirectory files;
  const int words[] = {0b101010};
  const ConstBitSpan included(words);
  ObjectStorage storage(5);
  fuzz({bytesOfInts({0, 1, 2})}, [&](const std::string& output) {
    putFile(files / "out", output);
    NewDominatorSupport::readOutputFile((files / "out").c_str(), storage, included, NewDominatorSupport::COUNT_NODES);
    for (int object = 0; object <= 5; object++) EXPECT_THAT(storage.getDominator(object), testing::AnyOf(0, 1, 3, 5));
  });
}

}  // namespace
