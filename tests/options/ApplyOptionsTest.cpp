#include "options/EnvironmentVariables.h"
#include "options/Mirevantor.h"
#include "options/StartupFixture.h"

namespace {

using testing::HasSubstr;
using ApplyOptions = StartupFixture;
using LoggerOptions = StartupFixture;

std::string apply(const char* text) {
  return ourOptions.parseOptions(text, ourCapabilities, true).c_str();
}

// "Name=mode" in order, without the package of the built-in probes.
std::string probeModes() {
  constexpr std::string_view PACKAGE = "com.quorvex.probes.mirevantor.";
  RString text;
  for (int i = 0; i < ourProbe2ActivityMode.size(); i++) {
    std::string_view name = ourProbe2ActivityMode.keyAt(i);
    if (name.starts_with(PACKAGE)) name.remove_prefix(PACKAGE.size());
    text.appendAll(i == 0 ? "" : " ", name, '=', static_cast<int>(ourProbe2ActivityMode.valueAt(i)));
  }
  return text.c_str();
}

// The numbers are spelled out, because the Java half depends on them.
TEST_F(ApplyOptions, ForcedSettingsHoldWithoutAnyItem) {
  EXPECT_EQ(ourStatus.get(), 0x10600);
  EXPECT_EQ(ourCapabilities.get(), 0x140);

  ASSERT_TRUE(ourOptions.applyOptions(""));

  EXPECT_EQ(ourStatus.get(), 0x10000);
  EXPECT_EQ(ourCapabilities.get(), 0);
  EXPECT_TRUE(ourOptions.settings().nativeWrappingOff);
  EXPECT_TRUE(ourOptions.settings().oomeDumperOff);
  EXPECT_EQ(ourOptions.settings().exceptionMode, ExceptionMode::Disabled);
}

// The user never gave "disabletracing": the library cannot trace, and the refusal says so.
TEST_F(ApplyOptions, ARefusalReachesTheConsoleAndTheLog) {
  const std::string refusal =
      "Cannot start: invalid option: 'tracing' is not available: this library cannot trace the CPU; use 'sampling'\n";
  const std::string usage = "For the options and how to set up build monitoring, see ";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ourOptions.applyOptions("tracing"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr(refusal));
  EXPECT_THAT(myLog.text(), testing::AllOf(HasSubstr(refusal), HasSubstr(usage)));

  // From the build tree, the document in the sources above it, which the user can open from anywhere.
  ASSERT_THAT(out, HasSubstr(usage));
  const std::string document =
      out.substr(out.find(usage) + usage.size(), out.find('\n', out.find(usage)) - out.find(usage) - usage.size());
  EXPECT_TRUE(document.starts_with("/") && std::filesystem::exists(document)) << document;
}

// The line on standard output, without the log's prefix.
std::string refusalOf(const RString& text) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ourOptions.applyOptions(text));
  const std::string out = testing::internal::GetCapturedStdout();
  const size_t start = out.find("Cannot start: ");
  return start == std::string::npos ? out : out.substr(start, out.find('\n', start) - start);
}

TEST_F(ApplyOptions, ARefusalNamesTheVariableThatGaveTheItem) {
  struct Case {
    const char* before;
    const char* argument;
    const char* after;
    const char* refusal;
  };
  const Case cases[] = {
      {"bogus", "sampling", "", "bogus; the item comes from ZFX_STARTUP_OPTIONS_PRE"},
      {"", "sampling", "monitors,alloceach=-1",
       "'alloceach' value is invalid (must be a number >= 0); the item comes from ZFX_STARTUP_OPTIONS_POST"},
      {"sampling,,", "bogus", "bogus", "bogus"},
      {"bogus", "", "bogus", "bogus; the item comes from ZFX_STARTUP_OPTIONS_PRE"},
      {"monitors", ",", "sampling,bogus", "bogus; the item comes from ZFX_STARTUP_OPTIONS_POST"},
      {"tracing", "sampling", "", "'tracing' cannot be used in combination with 'sampling'"},
  };
  for (const auto& [before, argument, after, refusal] : cases) {
    const StartupAttempt attempt;
    setenv(ZFX_STARTUP_OPTIONS_PRE, before, 1);
    setenv(ZFX_STARTUP_OPTIONS_POST, after, 1);
    // As the entry points merge them.
    EXPECT_EQ(refusalOf(concat(before, ',', argument, ',', after)),
              concat("Cannot start: invalid option: ", refusal).c_str())
        << before << " | " << argument << " | " << after;
  }
}

// jcmd gives the agent its argument up to the first '=' unless it is quoted twice.
TEST_F(ApplyOptions, AnAttachThatLostTheValueOfAnItemSaysHowToQuote) {
  const std::string hint =
      "; jcmd cuts its argument at the first '=', so give the options in double quotes inside single quotes: jcmd PID "
      "JVMTI.agent_load LIBRARY '\"OPTIONS\"'";
  const std::tuple<const char*, bool, std::string> cases[] = {
      {"sampling,dir", true, "dir" + hint}, {"exceptions", true, "exceptions" + hint},
      {"port", true, "port" + hint},        {"dir", false, "dir"},
      {"sampling,bogus", true, "bogus"},    {"sampling,alloceach", true, "alloceach" + hint},
  };
  for (const auto& [text, attached, refusal] : cases) {
    const StartupAttempt attempt;
    if (attached) ourCapabilities.set(CAP_ATTACHED);
    EXPECT_EQ(refusalOf(text), "Cannot start: invalid option: " + refusal) << text;
  }
}

TEST_F(ApplyOptions, AllocationOptionsNeedHeapSampling) {
  EXPECT_EQ(apply("alloceach=1"), "'alloc*' options cannot be used in combination with 'disablealloc' or 'disableall'");
  const StartupAttempt second;
  ourCapabilities.set(CAP_HEAP_SAMPLING);
  EXPECT_EQ(apply("alloceach=1,disableall"), "");
  EXPECT_TRUE(canRecordAllocations());
}

TEST_F(ApplyOptions, HeapSamplingReplacesAllocationInstrumentation) {
  StateWord capabilities(INITIAL_CAPABILITIES | CAP_HEAP_SAMPLING);
  Options().parseOptions("", capabilities, false);
  EXPECT_EQ(capabilities.get(), CAP_CPU_TRACING | CAP_HEAP_SAMPLING);
}

TEST_F(ApplyOptions, TheLastExceptionItemWins) {
  const std::tuple<const char*, ExceptionMode, bool> cases[] = {
      {"disableall,exceptions=on", ExceptionMode::Enabled, true},
      {"exceptions=on,exceptions=off", ExceptionMode::Enabled, false},
      {"exceptions=on,exceptions=disable", ExceptionMode::Disabled, false},
      {"exceptions=on,disableexceptiontelemetry", ExceptionMode::Disabled, false},
      {"exceptions=on,disableall", ExceptionMode::Disabled, false},
  };
  for (const auto& [text, mode, recorded] : cases) {
    const StartupAttempt attempt;
    EXPECT_EQ(apply(text), "");
    EXPECT_EQ(ourOptions.settings().exceptionMode, mode) << text;
    EXPECT_EQ(isExceptionTelemetryOn(), recorded) << text;
  }
}

TEST_F(ApplyOptions, ProbeItemsActInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Ant=1 Gradle=1 JUnitTests=1 Maven=1 Processes=1 ShutdownHook=1 TestNG=1 Threads=1"},
      {"probe_off=.Ant,probe_auto=.T*,probe_disable=.*e*s*,probe_disable=.Gradle,probe_on=.Gradle",
       "Ant=0 Maven=1 ShutdownHook=1 Gradle=1"},
      {"probe_off=a.B,disableall,probe_on=.Maven", "a.B=0 Maven=1"},
      {"probe_on=.Mine,probe_on=a.B,probe_disable=com.quorvex.probes.mirevantor.*", "a.B=1"},
      {"disableall,probe_on=a.B,probe_on=c.*,probe_auto=*,probe_off=d.E,probe_disable=a/B", "a.B=2 d.E=0"},
  };
  for (auto [text, modes] : cases) {
    const StartupAttempt attempt;
    EXPECT_EQ(apply(text), "");
    EXPECT_EQ(probeModes(), modes) << text;
  }
}

TEST_F(ApplyOptions, TheFirstRepositoryStays) {
  EXPECT_EQ(apply("repository=a,repository=b"), "");
  EXPECT_EQ(variable(MIREVANTOR_REPOSITORY), "a");
}

TEST_F(ApplyOptions, ValidationChangesNothing) {
  Mirevantor::initializeEnvironmentVariables("/opt/m/64/libmirevantor.so");
  Options::addProbe(ourBuiltInProbes[0]);

  EXPECT_STREQ(Options::validateOptions("sampling,disableall,disablestacktelemetry,probe_on=a,repository=r").c_str(),
               "");

  EXPECT_FALSE(ourOptions.settings().sampling);
  EXPECT_EQ(ourStatus.get(), INITIAL_STATUS);
  EXPECT_EQ(ourCapabilities.get(), INITIAL_CAPABILITIES);
  EXPECT_EQ(probeModes(), "Ant=1");
  EXPECT_EQ(variable(MIREVANTOR_REPOSITORY), "<unset>");
  EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "<unset>");
}

TEST_F(ApplyOptions, AFailedAttemptLeavesNothingToTheNext) {
  setenv(JAVA_TOOL_OPTIONS, "  -Xmx1g", 1);
  setenv(MIREVANTOR_REPOSITORY, "", 1);
  {
    const StartupAttempt failing;
    ourOptions.initializeLogger("united_log,sessionname=first");
    ourCapabilities.set(CAP_ATTACHED);
    Mirevantor::initializeEnvironmentVariables("/opt/m/64/libmirevantor.so");
    EXPECT_EQ(apply("sampling,_flag,probe_on=a.B,repository=r,bogus"), "bogus");
    EXPECT_THAT(variable(JAVA_TOOL_OPTIONS), HasSubstr("bogus"));
  }
  EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "  -Xmx1g");
  EXPECT_EQ(variable(MIREVANTOR_REPOSITORY), "");
  EXPECT_EQ(variable(LD_LIBRARY_PATH), "<unset>");
  {
    StartupAttempt retry;
    EXPECT_EQ(ourStatus.get(), INITIAL_STATUS);
    EXPECT_EQ(ourCapabilities.get(), INITIAL_CAPABILITIES);
    EXPECT_FALSE(ourOptions.settings().sampling || ourOptions.isInternalOption("_flag") || Logger::ourUnitedLog);
    EXPECT_NE(ourOptions.settings().sessionName.view(), "first");
    EXPECT_EQ(probeModes(), "");

    Mirevantor::initializeEnvironmentVariables("/opt/m/64/libmirevantor.so");
    EXPECT_EQ(apply("monitors"), "");
    retry.commit();
  }
  EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "\"-agentlib:mirevantor=_merged,monitors\" -Xmx1g");
  EXPECT_EQ(variable(LD_LIBRARY_PATH), "/opt/m/32:/opt/m/64");
}

TEST_F(LoggerOptions, ExpandTheSessionName) {
  setenv("SESSION_TEST", "{default}", 1);
  setenv("SESSION_TEST_BYTES", "\xff", 1);
  const std::pair<const char*, const char*> cases[] = {
      {"", "Main"},
      {"sessionname={default}-{default}", "Main-Main"},
      {"sessionname=a,sessionname={default}2", "Main2"},
      {"sessionname=a,sessionname={SESSION_TEST_UNSET},sessionname=", "a"},
      {"sessionname=x{SESSION_TEST}", "x{default}"},
      // The parser refuses these; the log of that refusal must not be named with them.
      {"sessionname=a,sessionname=b\xff", "a"},
      {"sessionname=a,sessionname=b{SESSION_TEST_BYTES}", "a"},
  };
  EXPECT_NE(Options::validateOptions("sessionname=b{SESSION_TEST_BYTES}"), "");
  for (const auto& [text, name] : cases) {
    Options options({"java", "a.Main"});
    options.initializeLogger(text);
    EXPECT_EQ(options.settings().sessionName.view(), name) << text;
    EXPECT_EQ(Logger::ourSessionNameFromOptions.view(), name) << text;
  }
}

TEST_F(LoggerOptions, IgnoreWhatTheyCannotUse) {
  Logger::ourQuiet = false;
  ourOptions.initializeLogger(
      "bogus,united_log=1,log_file_size_limit=10240,log_file_size_limit=20000k,log_file_size_limit=4294987296");
  EXPECT_TRUE(Logger::ourQuiet);
  EXPECT_FALSE(Logger::ourUnitedLog);
  EXPECT_EQ(Logger::ourLogFileSizeLimit, 1048576);

  // The parser refuses it; the log of that refusal must not make a directory "~" in the working directory.
  ourOptions.initializeLogger("logdir=/tmp/log,logdir=~/log,logdir=ZFXQUOTED7e");
  EXPECT_EQ(Logger::ourCustomLogDirectory.view(), "/tmp/log");

  ourOptions.initializeLogger("united_log,log_sys_time,log_file_size_limit=10241,_ps,_exit_on_exception");
  EXPECT_TRUE(Logger::ourUnitedLog && Logger::ourWithSystemTime);
  EXPECT_TRUE(Logger::ourDebugPS && Logger::ourShouldExitOnException);
  EXPECT_EQ(Logger::ourLogFileSizeLimit, 10241);
}

TEST_F(ApplyOptions, WarningsReachTheConsoleAndTheLog) {
  const std::string warning = "warning: 'ideport' value abc is not a decimal number, and 0 is used\n";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ourOptions.applyOptions("ideport=abc"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::EndsWith(warning));
  EXPECT_THAT(myLog.text(), HasSubstr(warning));
}

TEST_F(ApplyOptions, AutomaticProbesFollowSamplingAndTracing) {
  enterAllocationMode(AllocationMode::ObjectCounting);
  for (const CpuMode mode : {CpuMode::Sampling, CpuMode::CallCounting, CpuMode::Tracing, CpuMode::None}) {
    enterCpuMode(mode);
    EXPECT_EQ(cpuMode(), mode);
    EXPECT_EQ(isModeAutoProbesActive(), mode == CpuMode::Sampling || mode == CpuMode::Tracing);
    leaveCpuMode();
  }
  leaveAllocationMode();
  EXPECT_EQ(ourStatus.get(), INITIAL_STATUS);
}

}  // namespace
