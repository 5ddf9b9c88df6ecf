#include <gmock/gmock.h>

#include <csignal>

#include "support/Jvm.h"

using namespace testing;

namespace {

// The checks of results are in helpers.JvmHelpers; these look at the log and at how the process ends.
class JvmHelpersTest : public Test {
 protected:
  JvmHelpersTest() { jvm.vmOption("-agentpath:" + (build::NATIVE_DIRECTORY / "libJvmHelpers.so").string()); }

  AssertionResult run(const Jvm::Arguments& arguments, int exitCode = 0) {
    return jvm.run("helpers.JvmHelpers", arguments, exitCode);
  }

  Jvm jvm;
};

TEST_F(JvmHelpersTest, StringsAndArraysCrossIntactAndLeakNoReferences) {
  EXPECT_TRUE(run({"conversions"}));
}

TEST_F(JvmHelpersTest, FailuresReachJavaAndTheLog) {
  jvm.allowLoggedErrors().vmOption("-Xmx24m");
  ASSERT_TRUE(run({"failures"}));
  EXPECT_THAT(jvm.log(),
              AllOf(HasSubstr(": assertion failed: value is NULL\n"), HasSubstr(": findClass failed: no/Such\n"),
                    ContainsRegex("assertJNI failed at JNIUtils:[0-9]+\njava.lang.NoClassDefFoundError: no/Such\n"),
                    HasSubstr("error: exception caught at JvmHelpers:")));
  EXPECT_THAT(linesOf(jvm.log()), AllOf(Contains(EndsWith("described: <java.lang.IllegalStateException: x>")),
                                        Contains(EndsWith("described: <>")).Times(2),
                                        Contains(EndsWith("retransform failed with JNI exception")).Times(1)));
}

TEST_F(JvmHelpersTest, StringsWhoseCharactersCannotBeHad) {
  jvm.allowLoggedErrors().withoutJniChecks();
  ASSERT_TRUE(run({"stringsWithoutCharacters"}));
  EXPECT_THAT(jvm.log(), AllOf(HasSubstr(": error: GetStringUTFChars failed\n"),
                               HasSubstr("exception message: java.lang.OutOfMemoryError: no chars\n")));
}

TEST_F(JvmHelpersTest, JvmtiErrorsNameTheCallAndHeapWalksStopAtAFailure) {
  jvm.allowLoggedErrors();
  ASSERT_TRUE(run({"jvmti"}));
  EXPECT_THAT(jvm.log(), AllOf(ContainsRegex("ERROR: JVMTI error 20:JVMTI_ERROR_INVALID_OBJECT at JvmHelpers:[0-9]+\n"),
                               HasSubstr("ERROR: JVMTI error 112:JVMTI_ERROR_WRONG_PHASE at ")));
}

TEST_F(JvmHelpersTest, FailureWithNobodyToReportToEndsTheProcessAfterItsLogLine) {
  jvm.allowLoggedErrors();
  ASSERT_TRUE(run({"failFatally"}, 128 + SIGABRT));
  EXPECT_THAT(jvm.log(), HasSubstr(": beyond repair\n"));
  EXPECT_THAT(jvm.err(), HasSubstr("error: ending the process: internal error at JvmHelpers:"));
}

TEST_F(JvmHelpersTest, CallsRefusedAtExitAreNoFailure) {
  ASSERT_TRUE(run({"logOneLine"}));
  EXPECT_EQ(jvm.out(), "too late\n");
}

TEST_F(JvmHelpersTest, LogIsNamedAfterTheMainClassUnlessAnArgumentAsksForStandardError) {
  for (const char* argument : {"-dc", "-host-server", "-Dqv.logger.stdErrOnly=true"}) {
    ASSERT_TRUE(run({"logOneLine", argument}));
    EXPECT_THAT(linesOf(jvm.err()), Contains(EndsWith("retransform failed with JNI exception")));
    EXPECT_EQ(jvm.log(), "");
  }
  ASSERT_TRUE(run({"logOneLine", "-dcx", "-Dqv.logger.stdErrOnly=false"}));
  EXPECT_THAT(jvm.err(),
              ContainsRegex("Log file: " + jvm.settingsDirectory().string() + "/log/JvmHelpers-[0-9]+\\.log\n"));
  EXPECT_THAT(jvm.log(), HasSubstr("Agent library path: " + build::NATIVE_DIRECTORY.string()));
}

TEST(SmallNatives, RegistryIsEmptyAndOnlyThrowablesAreThrown) {
  Jvm jvm;
  EXPECT_TRUE(jvm.analysisSide().allowLoggedErrors().run("helpers.SmallNatives"));
}

}  // namespace
