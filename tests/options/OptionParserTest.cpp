#include <gmock/gmock.h>

#include <cstdlib>
#include <set>
#include <string>

#include "options/OptionValues.h"
#include "options/Options.h"
#include "support/BuildInfo.h"
#include "support/Files.h"
#include "support/ScopedOptions.h"

namespace {

using namespace std::string_literals;

StartupSettings settingsOf(const char* text) {
  const ScopedOptions options(text);
  return ourOptions.settings();
}

TEST(OptionParser, AnswersTheFirstFault) {
  const char* const badPort = "'port' value is invalid";
  const char* const badHours = "'telemetrylimit' value is invalid: number of hours should be >= 1";
  const char* const badPoints = "'telemetry_point_limit' value is invalid: number of points should be >= 1";
  const char* const badDeadThreads = "'deadthreadlimit' value is invalid (should be positive)";
  const char* const badInterval = "'_heap_sampling_interval' value is invalid (must be a number >= 0)";
  const char* const badAlloc = "'alloceach' value is invalid (must be a number >= 0)";
  const char* const badDebug =
      "'debug' value is invalid (the switches are all, bci, bci_times, intrinsic_candidates, alloc_stats, filters, "
      "tracing and progress)";
  const char* const badNameFormat =
      "'snapshot_name_format' value is invalid (it names a file in the directory of 'dir=', so it holds no '/'; its "
      "macros are {sessionname} and {date}, and a '{' begins one; it must be UTF-8 text)";
  const char* const badDirectory =
      "'dir' value is invalid (a leading '~' is not expanded: give the home directory's path; and the path must be "
      "UTF-8 text, which is what a Java string keeps)";
  const char* const badLogDirectory =
      "'logdir' value is invalid (a leading '~' is not expanded: give the home directory's path)";
  const char* const badTempDirectory =
      "'tmpdir' value is invalid (a leading '~' is not expanded: give the home directory's path)";
  const char* const badSessionName =
      "'sessionname' value is invalid (it names logs and snapshots, so with its variables it must be UTF-8 text, which "
      "is what a Java string keeps)";
  const std::string tooLarge = "; the largest that fits is 2147483647";
  const std::pair<const char*, std::string> cases[] = {
      {",,", ""},
      {"quiet,united_log,log_sys_time,logdir=,sessionname=,log_file_size_limit=junk,_any=thing", ""},
      {"tracing,disablealloc,alloceach=0,probe_on=*,ideport=x,dir=ZFXQUOTEDzz", ""},
      {"sampling, monitors,bogus", " monitors"},
      {"port", "port"},
      {"Sampling", "Sampling"},
      {"sampling=1", "sampling=1"},
      {"exceptions=only", "exceptions=only"},
      {"onexit=ZFXQUOTED736e617073686f74", "onexit=ZFXQUOTED736e617073686f74"},
      {"probetablelengthlimit=0", "'probetablelengthlimit' value is invalid (should be positive)"},
      {"deadthreadlimit=5x", badDeadThreads},
      {"deadthreadlimit=+5", badDeadThreads},
      {"periodicmem=0", "'periodicmem' value is invalid (should be positive)"},
      {"periodicperf=", "'periodicperf' value is invalid (should be positive)"},
      {"alloceach=-1", badAlloc},
      {"allocsizelimit=-", "'allocsizelimit' value is invalid (must be a number >= 0)"},
      {"_heap_sampling_interval=0,_heap_sampling_interval_x=-1,_heap_sampling_interval", ""},
      {"_heap_sampling_interval=-5", badInterval},
      {"_heap_sampling_interval=", badInterval},
      {"_heap_sampling_interval=2147483648", badInterval + tooLarge},
      {"telemetrylimit=0", badHours},
      {"telemetry_point_limit=0", badPoints},
      {"telemetryperiod=-1", "telemetry period is invalid"},
      {"port=0", badPort},
      {"port=65536", badPort + "; the largest that fits is 65535"s},
      {"port=-5", badPort},
      {"port=1-2-3", badPort},
      {"port=10010-10001", badPort},
      {"tracing,sampling", "'tracing' cannot be used in combination with 'sampling'"},
      {"disabletracing,tracing", "'tracing' cannot be used in combination with 'disabletracing'"},
      {"tracing,disableall", "'tracing' cannot be used in combination with 'disabletracing'"},

      // A value that nothing reads would be ignored without a word.
      {"debug=all,debug=bci,debug=bci_times,debug=intrinsic_candidates,debug=alloc_stats,debug=filters,"
       "debug=tracing,debug=progress",
       ""},
      {"debug=foo", badDebug},
      {"debug=FILTERS", badDebug},
      {"debug=", badDebug},
      {"snapshot_name_format={sessionname}-{date},snapshot_name_format=a}b,snapshot_name_format=..{date}.\xc3\xa9", ""},
      {"snapshot_name_format={sessionname}-{pid}", badNameFormat},
      {"snapshot_name_format={}", badNameFormat},
      {"snapshot_name_format={{date}}", badNameFormat},

      // Each would write somewhere else than the user asked.
      {"snapshot_name_format=../../escaped-{date}", badNameFormat},
      {"snapshot_name_format=sub/{date}", badNameFormat},
      {"snapshot_name_format=/tmp/{sessionname}", badNameFormat},
      {"snapshot_name_format=ZFXQUOTED612f62", badNameFormat},
      {"snapshot_name_format={sessionname", badNameFormat},
      {"snapshot_name_format=a{b", badNameFormat},
      {"snapshot_name_format={date}-\xff", badNameFormat},
      {"dir=a~,dir=/~,dir=/tmp/\xc3\xa9\xf0\x9f\x98\x80", ""},
      {"dir=~/snaps", badDirectory},
      {"dir=~", badDirectory},
      {"dir=ZFXQUOTED7e", badDirectory},
      {"dir=/tmp/\xff\xfesnap", badDirectory},
      {"dir=ZFXQUOTED2f746d702fff", badDirectory},
      {"logdir=a~,logdir=/~", ""},
      {"logdir=~/log", badLogDirectory},
      {"logdir=ZFXQUOTED7e", badLogDirectory},
      {"tmpdir=a~,tmpdir=/~", ""},
      {"tmpdir=~/t", badTempDirectory},
      {"tmpdir=ZFXQUOTED7e", badTempDirectory},

      // The log would be named with the bytes, and the snapshots with U+FFFD.
      {"sessionname=a\xc3\xa9{default}\xf0\x9f\x98\x80", ""},
      {"sessionname=a\xff\xfe-b", badSessionName},
      {"sessionname=ZFXQUOTED61ff", badSessionName},

      // A number that is too large is no number that is too small.
      {"alloceach=99999999999", badAlloc + tooLarge},
      {"alloceach=-99999999999", badAlloc},
      {"alloceach=2147483648", badAlloc + tooLarge},
      {"allocsizelimit=000002147483648", "'allocsizelimit' value is invalid (must be a number >= 0)" + tooLarge},
      {"periodicperf=99999999999", "'periodicperf' value is invalid (should be positive)" + tooLarge},
      {"telemetrylimit=596523", ""},
      {"telemetrylimit=596524", badHours + "; the largest that fits is 596523"s},
      {"telemetryperiod=3000000000", "telemetry period is invalid" + tooLarge},

      // Cut to 32 or 64 bits, each of these would pass.
      {"port=4294977297", badPort + "; the largest that fits is 65535"s},
      {"port=1-4294977297", badPort},
      {"deadthreadlimit=4294967297", badDeadThreads + tooLarge},
      {"deadthreadlimit=18446744073709551617", badDeadThreads + tooLarge},
      {"telemetrylimit=1193047", badHours + "; the largest that fits is 596523"s},
      {"telemetry_point_limit=1,telemetrylimit=1200,telemetryperiod=1",
       badHours + "; with 'telemetryperiod' 1 the largest that fits is 596"s},
      {"telemetryperiod=1,telemetry_point_limit=4294968",
       badPoints + "; with 'telemetryperiod' 1 the largest that fits is 2147483"s},
      {"telemetryperiod=1,telemetry_point_limit=2147483", ""},
      {"telemetryperiod=1,telemetrylimit=596", ""},
  };
  for (const auto& [text, fault] : cases) EXPECT_EQ(Options::validateOptions(text).c_str(), fault) << text;
}

// The parser refuses a switch that it does not know, so one that a reader asks for could never be turned on.
// Values that have always been taken as they stand, or passed over, of which the user must now hear.
TEST(OptionParser, WarnsOfValuesTakenAsTheyStand) {
  const auto quoting = [](const std::string& item, const std::string& value) {
    return "'" + item + "' value " + value +
           " is not quoted as two hexadecimal digits for each byte, and is taken as it stands";
  };
  const char* const ignoredLimit = " is ignored: it must be a decimal number above 10240";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"dir=ZFXQUOTED2f746d702f,ideport=7,log_file_size_limit=10241,sessionname=ZFXQUOTED41", {}},
      {"dir=ZFXQUOTED2f7", {quoting("dir", "ZFXQUOTED2f7")}},
      {"sampling_settings_path=ZFXQUOTEDzz,tmpdir=ZFXQUOTED-1",
       {quoting("sampling_settings_path", "ZFXQUOTEDzz"), quoting("tmpdir", "ZFXQUOTED-1")}},
      {"ideport=abc", {"'ideport' value abc is not a decimal number, and 0 is used"}},
      {"ideport=0x10", {"'ideport' value 0x10 is not a decimal number, and 0 is used"}},
      {"log_file_size_limit=abc", {"'log_file_size_limit' value abc"s + ignoredLimit}},
      {"log_file_size_limit=10240", {"'log_file_size_limit' value 10240"s + ignoredLimit}},
  };
  for (const auto& [text, warnings] : cases) {
    const RVectorSafe<RString> found = settingsOf(text).warnings;
    EXPECT_THAT(std::vector<std::string>(found.begin(), found.end()), testing::ElementsAreArray(warnings)) << text;
  }
}

TEST(OptionParser, TakesEveryDebugSwitchThatTheAgentReads) {
  constexpr std::string_view QUERY = "isDebug(\"";
  std::set<std::string> switches;
  for (const std::filesystem::path& file : filesIn(build::SOURCE_DIRECTORY / "src")) {
    const std::string source = contentsOf(file);
    for (size_t at = source.find(QUERY); at != std::string::npos; at = source.find(QUERY, at + 1)) {
      const size_t start = at + QUERY.size();
      switches.insert(source.substr(start, source.find('"', start) - start));
    }
  }
  ASSERT_THAT(switches, testing::Contains("progress"));
  for (const std::string& name : switches) EXPECT_EQ(Options::validateOptions(("debug=" + name).c_str()).view(), "");
}

TEST(OptionParser, EachKeyReachesItsSetting) {
  const StartupSettings settings = settingsOf(
      "sampling,,monitors,onexit=snapshot,withdebugger,disableoomedumper,alloceach=1,allocsizelimit=2,"
      "probetablelengthlimit=3,deadthreadlimit=9,deadthreadlimit=2147483647,ideport=5,telemetryperiod=6,"
      "dir=ZFXQUOTED2f746d702f612c62,tmpdir=t=u,profiler_dir=p,triggers=g,sampling_settings_path=s,"
      "tracing_settings_path=r,snapshot_name_format=f,snapshot_name_format=,periodicperf=60,periodicmem=007,");

  EXPECT_TRUE(settings.sampling && settings.monitors && settings.snapshotOnExit);
  EXPECT_TRUE(settings.withDebugger && settings.oomeDumperOff);
  EXPECT_EQ(settings.allocationStartMode, AllocationMode::ExactStacks);
  EXPECT_EQ(settings.allocationRecordEach, 1);
  EXPECT_EQ(settings.allocationSizeLimit, 2);
  EXPECT_EQ(settings.probeTableLengthLimit, 3);
  EXPECT_EQ(settings.deadThreadLimit, 2147483647);
  EXPECT_EQ(settings.idePort, 5);
  EXPECT_EQ(settings.telemetryPeriodMs, 6);
  EXPECT_STREQ(settings.snapshotDirectory.c_str(), "/tmp/a,b");
  EXPECT_STREQ(settings.tempDirectory.c_str(), "t=u");
  EXPECT_STREQ(settings.profilerDirectory.c_str(), "p");
  EXPECT_STREQ(settings.triggersPath.c_str(), "g");
  EXPECT_STREQ(settings.samplingSettingsPath.c_str(), "s");
  EXPECT_STREQ(settings.tracingSettingsPath.c_str(), "r");
  EXPECT_STREQ(settings.snapshotNameFormat.c_str(), "f");
  EXPECT_STREQ(settings.periodicTriggers.c_str(),
               "TimerListener delay=60s\n  CapturePerformanceSnapshot\n"
               "TimerListener delay=7s\n  CaptureMemorySnapshot\n");
}

TEST(OptionParser, ReadsPorts) {
  const std::tuple<const char*, int, int> cases[] = {
      {"", -1, -1},
      {"port=65535", 65535, 65535},
      {"port=10001-10010", 10001, 10010},
      {"port=-10-20", 10, 20},
      {"port=10--20", 10, 20},
  };
  for (const auto& [text, min, max] : cases) {
    const StartupSettings settings = settingsOf(text);
    EXPECT_EQ(std::pair(settings.minPort, settings.maxPort), std::pair(min, max)) << text;
  }
  EXPECT_EQ(settingsOf("ideport=12x").idePort, 0);
  EXPECT_EQ(settingsOf("ideport=4294977297").idePort, 0);
}

TEST(OptionParser, ConvertsTheTelemetryLimitToPoints) {
  const std::pair<const char*, int> cases[] = {
      {"", 3600},
      {"telemetrylimit=2", 7200},
      {"telemetryperiod=500,telemetrylimit=2", 14400},
      {"telemetry_point_limit=100,telemetryperiod=500", 200},
      {"telemetrylimit=2,telemetryperiod=0", 7200},
      {"telemetrylimit=1000", 3600000},
      {"telemetry_point_limit=1,telemetryperiod=2000", 1},
  };
  for (const auto& [text, points] : cases) EXPECT_EQ(settingsOf(text).telemetryLimit, points) << text;
}

TEST(OptionValues, OnlyWellFormedQuotingIsDecoded) {
  EXPECT_EQ(unquoteOptionValue("ZFXQUOTED4a4Bff0041").view(), std::string_view("JK\xff\0A", 5));
  EXPECT_EQ(unquoteOptionValue("ZFXQUOTED").view(), "");
  for (const char* value : {"ZFXQUOTED414", "ZFXQUOTED414g", "ZFXQUOTED-1", "ZFXQUOTED0x", "aZFXQUOTED41", "4142"}) {
    EXPECT_EQ(unquoteOptionValue(value).view(), value);
  }
}

TEST(OptionValues, SubstitutesEnvironmentVariables) {
  setenv("OPTION_TEST", "{OPTION_TEST}!", 1);
  const std::pair<const char*, std::string> cases[] = {
      {"a{OPTION_TEST}{OPTION_TEST}b", "a{OPTION_TEST}!{OPTION_TEST}!b"},
      {"a{OPTION_TEST_UNSET}b{}", "ab"},
      {"a}b{c", "a}b{c"},
      {"{{OPTION_TEST}}", "}"},
  };
  for (const auto& [text, result] : cases) EXPECT_EQ(substituteEnvironmentVars(text).view(), result) << text;
}

TEST(OptionQueries, DebugSwitchesAreComparedWhole) {
  {
    const ScopedOptions options("debug=bci_times");
    EXPECT_TRUE(ourOptions.isDebug("bci_times"));
    EXPECT_FALSE(ourOptions.isDebug("bci"));
  }
  const ScopedOptions options("debug=all,debug=bci");
  EXPECT_TRUE(ourOptions.isDebug("anything"));
}

TEST(OptionQueries, InternalFlagsAndValuesAreKeptApart) {
  const ScopedOptions options("_flag,_n=-12,_n=13,_name=ZFXQUOTED31,_bad=12x,_empty=,_huge=4294967297");
  EXPECT_TRUE(ourOptions.isInternalOption("_flag"));
  EXPECT_FALSE(ourOptions.isInternalOption("_n"));
  EXPECT_EQ(ourOptions.getInternalOption("_name").view(), "1");
  EXPECT_EQ(ourOptions.getInternalOption("_flag").view(), "");
  EXPECT_EQ(ourOptions.getInternalInt("_n", 7), -12);
  EXPECT_EQ(ourOptions.getInternalInt("_flag", 7), 7);
  for (const char* name : {"_name", "_bad", "_empty", "_huge"})
    EXPECT_EQ(ourOptions.getInternalInt(name, 7), 0) << name;
}

TEST(OptionQueries, TemporaryFilesFollowTmpdir) {
  EXPECT_EQ(ourOptions.getTempFilePath("a").view(), "/tmp/a");
  const ScopedOptions options("tmpdir=/var/tmp/");
  EXPECT_EQ(ourOptions.getTempFilePath("a").view(), "/var/tmp/a");
}

TEST(OptionDefaults, FollowTheJvmArguments) {
  const Options options(
      {"java", "-Dhome=/opt/JBoss", "-agentlib:jdwp=server=y", "-cp", "NativeLibs4Java.jar", "a.Main"});
  EXPECT_EQ(options.settings().sessionName.view(), "Main");
  EXPECT_EQ(options.settings().jbossDelayMs, 10000);
  EXPECT_TRUE(options.settings().withDebugger);
  EXPECT_TRUE(options.settings().nativeWrappingOff);
}

TEST(OptionDefaults, IgnoreTheLauncher) {
  const RVectorSafe<RString> commandLines[] = {{}, {"-Xdebug/jboss/nativelibs4java", "x-Xdebug"}};
  for (const RVectorSafe<RString>& commandLine : commandLines) {
    const Options options(commandLine);
    EXPECT_EQ(options.settings().jbossDelayMs, 0);
    EXPECT_FALSE(options.settings().withDebugger);
    EXPECT_FALSE(options.settings().nativeWrappingOff);
  }
}

}  // namespace
