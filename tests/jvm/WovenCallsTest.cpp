// Woven calls in the classes of loaders of every shape that programs use: a probe hears every call from the class's
// definition on, whatever its loader does with the names that it is asked for, and the program runs as it does bare.

#include <gmock/gmock.h>

#include "support/Jvm.h"

namespace {

using namespace testing;

// The programs call Work a few thousand times in a second or two; a loader that keeps a thread of the program waits for
// ever.
constexpr std::chrono::seconds TIME_LIMIT{60};

struct LoaderCase {
  const char* name;
  const char* shape;  // woven.Loaders's first argument
  const char* heard;  // every call made while the probe is registered
};

const LoaderCase LOADER_CASES[] = {
    {"RunTimeCompilersInnerLoader", "inner", "500"},
    {"ChildFirstNotParallelCapable", "child-first", "500"},
    {"RegisteredUnderOneNotParallelCapable", "child-first-registered", "500"},
    {"SynchronizedLoadClass", "synchronized", "500"},
    {"ParentLastLoadersInABurst", "webapps", "40000"},
    {"OneAfterFiveThatNeverAnswer", "stuck", "3000"},
    {"OneThatNeverAnswersAmongFour", "stuck-among", "2500"},
    {"OneThatEndsTheJvmWhenAskedForAnotherName", "exiting", "500"},
    // What a loader that never answers does to a retransformation: the probe's own, and another agent's.
    {"ProbeRegisteredOnceTheClassExists", "late", "500"},
    {"RetransformedByAnotherAgent", "retransformed", "1000"},
};

class WovenCalls : public TestWithParam<LoaderCase> {};

TEST_P(WovenCalls, EveryCallIsHeardAndTheProgramRunsAsBare) {
  const LoaderCase& loader = GetParam();
  Jvm bare;
  ASSERT_TRUE(bare.run("woven.Loaders", {loader.shape}));
  ASSERT_THAT(bare.out(), StartsWith("calls "));

  Jvm jvm;
  jvm.agent().vmOption("-Xverify:all").timeLimit(TIME_LIMIT);
  ASSERT_TRUE(jvm.run("woven.Loaders", {loader.shape, "probe"}));
  EXPECT_EQ(jvm.out(), bare.out() + "heard " + loader.heard + '\n');
}

INSTANTIATE_TEST_SUITE_P(, WovenCalls, ValuesIn(LOADER_CASES), [](const auto& row) { return row.param.name; });

// The plug-in's loader finds its own class of the probe's name first, which lacks the callback: the woven method must
// not fail for that, and the program runs as bare.
TEST(WovenCallsInAPlugin, AnOlderCopyOfTheProbesClassThrowsNothingIntoTheProgram) {
  Jvm bare;
  ASSERT_TRUE(bare.run("woven.Loaders", {"plugin"}));

  Jvm jvm;
  jvm.agent().vmOption("-Xverify:all").timeLimit(TIME_LIMIT);
  ASSERT_TRUE(jvm.run("woven.Loaders", {"plugin", "probe"}));
  EXPECT_EQ(jvm.out(), bare.out());
}

// The agent lets java.base read its classes before the program runs, and HotSpot lets a module read every unnamed
// module after each of its classes that an agent transforms; neither may leave Module.canRead failing for good (JDK 25
// under exception recording, which transforms most of java.base, met a ClassCircularityError there).
TEST(WovenCallsInJavaBase, ModulesStillAnswerWhetherTheyRead) {
  for (const char* options : {"exceptions=on", "tracing,alloceach=1,exceptions=on"}) {
    Jvm jvm;
    // Not under -Xverify:all, which loads the classes of Module before the agent wants them.
    jvm.testAgent("tracing", options);
    ASSERT_TRUE(jvm.run("woven.ModuleReads")) << options;
    EXPECT_EQ(jvm.out(), "answered\n") << options;
    EXPECT_THAT(jvm.log(), Not(HasSubstr("java.base cannot be made to read"))) << options;
  }
}

}  // namespace
