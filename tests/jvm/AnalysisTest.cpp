// The heap-analysis natives, driven from Java with no agent. The programs check the answers themselves.

#include <gmock/gmock.h>

#include "support/Jvm.h"

using testing::IsEmpty;

namespace {

class Analysis : public testing::Test {
 protected:
  Analysis() { jvm.analysisSide(); }

  void expectLogged(std::initializer_list<const char*> texts) {
    const std::string log = jvm.log();
    for (const char* text : texts) EXPECT_NE(log.find(text), std::string::npos) << text;
  }

  Jvm jvm;
};

TEST_F(Analysis, StoredValuesAreReadBack) {
  ASSERT_TRUE(jvm.run("analysis.StoredValues"));
  expectLogged({"BIA_P=r-sc size=4000000 (15 MB)", "warning: bad ref index: src=1 refIndex=2 refCount=2",
                "warning: bad ref index: src=1 refIndex=-1 refCount=2", "maxFrontSize: 5", "maxFrontSize: 0"});
}

TEST_F(Analysis, BadArgumentsAreRefused) {
  ASSERT_TRUE(jvm.allowLoggedErrors().run("analysis.BadArguments"));
}

TEST_F(Analysis, RandomGraphsMatchBruteForce) {
  // Otherwise the allocator recycles the 4 MiB chunks, and clearing them takes most of the time.
  jvm.environment("MALLOC_MMAP_THRESHOLD_", "1000000");
  ASSERT_TRUE(jvm.run("analysis.RandomGraphs"));
}

TEST_F(Analysis, LongChainNeedsNoStack) {
  ASSERT_TRUE(jvm.run("analysis.LargeGraphs", {"chain"}));
  expectLogged({"_dcc: 7: i=1048576 (34%)", "_dcc: 7: i=2097152 (69%)"});
}

TEST_F(Analysis, WideFanIn) {
  ASSERT_TRUE(jvm.run("analysis.LargeGraphs", {"fan"}));
  expectLogged({"_dcc: 6: stack size (bytes): 4100", "maxFrontSize: 1000000"});
}

TEST_F(Analysis, ListWhoseValuesAnArrayHoldsIsNotQuadratic) {
  ASSERT_TRUE(jvm.run("analysis.LargeGraphs", {"list"}));
}

TEST_F(Analysis, EveryDominatorFailureHasItsCodeAndLeavesNoFile) {
  ASSERT_TRUE(jvm.allowLoggedErrors().run("analysis.DominatorFiles", {"codes"}));
  EXPECT_THAT(filesIn(jvm.tempDirectory()), IsEmpty());
}

TEST_F(Analysis, ConcurrentRunsShareADirectory) {
  ASSERT_TRUE(jvm.run("analysis.DominatorFiles", {"concurrent"}));
  EXPECT_THAT(filesIn(jvm.tempDirectory()), IsEmpty());
}

TEST_F(Analysis, DominatorFilesAreExchangedAndReused) {
  ASSERT_TRUE(jvm.allowLoggedErrors().run("analysis.DominatorFiles", {"exchange"}));
  expectLogged({"all_refs=7 not_null_refs=6 written_refs=3", "dc: existing file cannot be read",
                "NewDominatorSupport::read: error: bad input: 4",
                "dc: runnable: failed: java.lang.IllegalStateException: its own"});
}

std::string codeBlock(const std::string& markdown, const std::string& language) {
  const std::string opening = "```" + language + '\n';
  const size_t start = markdown.find(opening) + opening.size();
  return markdown.substr(start, markdown.find("```", start) - start);
}

TEST_F(Analysis, DocumentedExamplePrintsWhatItSays) {
  const std::string document = contentsOf(build::SOURCE_DIRECTORY / "docs/analysis.md");
  const auto source = jvm.workDirectory() / "Example.java";
  putFile(source, codeBlock(document, "java"));
  const ProcessResult javac = runCommand({{build::JDK / "bin/javac", "-cp", build::JAVA_HALF, source}});
  ASSERT_EQ(javac.exitCode, 0) << javac.err;

  ASSERT_TRUE(jvm.classPath(jvm.workDirectory()).run("Example"));
  EXPECT_EQ(jvm.out(), codeBlock(document, "text"));
}

}  // namespace
