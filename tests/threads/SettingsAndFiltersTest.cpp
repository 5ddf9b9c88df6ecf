#include <climits>

#include "support/ScopedOptions.h"
#include "support/ThreadFixture.h"
#include "threads/ClassNameFilter.h"
#include "threads/CpuSettings.h"

using testing::AnyOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

TEST(CpuSettings, ThePeriodIsTheLastPositiveNumberThatFits) {
  const std::pair<const char*, int> cases[] = {
      {"50", 50},
      {"2147483647", INT_MAX},
      {"0", 20},
      {"-5", 20},
      {"10ms", 20},
      {"", 20},
      {" 10", 20},
      {"-", 20},
      {"+10", 20},
      // Taken as the largest, they once left the sampler asleep for 24 days.
      {"2147483648", 20},
      {"99999999999999999999999", 20},
      {"5\r sampling_period_ms=6 \nsampling_period_ms=x\n # sampling_period_ms=7\nsampling_period_ms =8", 6},
  };
  SamplingSettings settings;
  for (const auto& [value, period] : cases) {
    settings.setFromText(concat("sampling_period_ms=", value));
    EXPECT_EQ(settings.periodMs, period) << value;
  }
}

TEST(CpuSettings, PatternsComeFromTheGivenTextAlone) {
  const LogCapture log;
  SamplingSettings settings;
  settings.setFromText(SamplingSettings::DEFAULT_TEXT);
  EXPECT_EQ(settings.wallTimePatterns.size(), 7);
  EXPECT_THAT(log.text(), HasSubstr("SamplingSettings: sampling_period_ms = 20 (default)\n"));

  // The value is all that follows the first '=': "b=c", which no method filter takes.
  settings.setFromText("walltime=b=c\nwalltime =x\nWalltime=x\nwalltime= a");
  EXPECT_THAT(settings.wallTimePatterns, ElementsAre(" a"));
  EXPECT_THAT(log.text(), HasSubstr(": warning: invalid walltime patterns passed over: 1 (lines 1)\n"));
  settings.setFromText("");
  EXPECT_TRUE(settings.wallTimePatterns.isEmpty());
}

// The text may be any file that a link of the user's leads to, and the log is for others to read: of a line passed over
// it says only where it stands.
TEST(CpuSettings, LinesPassedOverAreToldByNumberAlone) {
  const char* const text =
      "walltime=SECRET-ONE(\n"
      "# sampling_period_ms=x\n"
      "sampling_period_ms=abc\n"
      "walltime=a.B : c()\n"
      "sampling_period_ms=0\r\n"
      "sampling_period_ms=-5\n"
      "sampling_period_ms=99999999999\n"
      "walltime=SECRET-TWO(\n"
      "sampling_period_ms=9\n";
  const RString applied = "walltime=a.B : c()\nsampling_period_ms=9\n";
  const LogCapture log;
  SamplingSettings sampling;
  EXPECT_EQ(sampling.setFromText(text), applied);
  EXPECT_THAT(sampling.wallTimePatterns, ElementsAre("a.B : c()"));
  EXPECT_EQ(sampling.periodMs, 9);
  EXPECT_THAT(log.text(), HasSubstr(concat("SamplingSettings: sampling_period_ms = 9\n", applied).c_str()));
  EXPECT_THAT(log.text(), HasSubstr(": warning: invalid walltime patterns passed over: 2 (lines 1, 8)\n"));
  EXPECT_THAT(log.text(), HasSubstr(": warning: invalid sampling_period_ms values passed over: 4 (lines 3, 5, 6, 7); "
                                    "a period is a number of milliseconds from 1 to 2147483647\n"));

  TracingSettings tracing;
  EXPECT_EQ(tracing.setFromText(text), "walltime=a.B : c()\n");
  EXPECT_THAT(tracing.wallTimePatterns, ElementsAre("a.B : c()"));
  EXPECT_THAT(log.text(), Not(AnyOf(HasSubstr("SECRET"), HasSubstr("abc"), HasSubstr("99999999999"))));
}

// A careless hand writes a key with a space before its '=', or with a letter wrong, or leaves the '=' out: such a line
// is passed over as well, and the period or pattern that it meant silently does not hold. The log says where such
// lines stand, as it does for values that are no period or pattern.
TEST(CpuSettings, LinesOfNoKnownSettingAreToldByNumberToo) {
  const char* const text =
      "sampling_period_ms =5\n"
      "walltime = a.B : c()\n"
      "samplingperiodms=5\n"
      "sampling_period_ms 5\n"
      "walltime=a.B : d()\n";
  const LogCapture log;
  SamplingSettings sampling;
  EXPECT_EQ(sampling.setFromText(text), "walltime=a.B : d()\n");
  EXPECT_EQ(sampling.periodMs, 20);
  EXPECT_THAT(log.text(), testing::ContainsRegex("warning: [^\n]*passed over: 4 \\(lines 1, 2, 3, 4\\)"));
  EXPECT_THAT(log.text(), Not(AnyOf(HasSubstr("=5"), HasSubstr(" 5"), HasSubstr("c()"))));
}

TEST(CpuSettings, TracingLimitsOverlayTheDefaults) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "a=1 min_cnt=20000 max_avg=1000 min_%=0.100 (default)"},
      {"adaptive=false\nadaptive=TRUE", "a=0 min_cnt=20000 max_avg=1000 min_%=0.100\n"},
      {"adaptive=no\nadaptive_min_method_invocation_count=abc", "a=1 min_cnt=0 max_avg=1000 min_%=0.100\n"},
      {"adaptive_max_average_method_time_ns=-1\nadaptive_min_method_time_percent=2.5%", "max_avg=-1 min_%=2.500\n"},
      {"adaptive_max_average_method_time_ns=4294967297\nadaptive_min_method_time_percent=x",
       "max_avg=2147483647 min_%=0.000\n"},
  };
  TracingSettings settings;
  for (const auto& [text, logged] : cases) {
    const LogCapture log;
    settings.setFromText(text);
    EXPECT_THAT(log.text(), HasSubstr(logged));
  }
}

TEST(Filters, MatchClassMethodAndParameters) {
  const struct {
    const char* specification;
    bool accepts;
  } cases[] = {
      {"*", true},
      {"com.foo.Bar", true},
      {"com.foo.Ba", false},
      {"com.*", true},
      {"com.foo.Bar : run(*)", true},
      {"com.foo.Bar : ru(*)", false},
      {"** : r*(int,String)", true},
      {"* : *(int)", false},
      {"* : *()", false},
      {"@a.Ignored *.Bar : *(int, *) long", true},
  };
  for (const auto& c : cases) {
    const auto filter = createFilter(c.specification, FilterType::Entry);
    ASSERT_NE(filter, nullptr) << c.specification;
    EXPECT_EQ(filter->accept("com.foo.Bar", "run", "(int, java.lang.String)"), c.accepts) << c.specification;
  }
}

TEST(Filters, AnExceptionWinsWhereverItStandsAndBadLinesAreSkipped) {
  const LogCapture log;
  const ClassNameFilter filter(
      "+com.foo.Keep\n# org.*\ncom.foo.*\n+\nbad:line\n+com.foo.Half:keep(*)\r\nnet.One:run()");

  EXPECT_TRUE(filter.isFilteredClassName("com.foo.sub.Bar"));
  EXPECT_TRUE(filter.isFilteredClassName("net.One"));
  for (const char* name : {"com.foo.Keep", "com.foo.Half", "org.Other"}) EXPECT_FALSE(filter.isFilteredClassName(name));
  EXPECT_TRUE(filter.isFilteredMethod("com.foo.Half", "drop", "()"));
  EXPECT_FALSE(filter.isFilteredMethod("com.foo.Half", "keep", "()"));
  EXPECT_FALSE(filter.isFilteredMethod("net.One", "run", "(int)"));
  EXPECT_FALSE(ClassNameFilter("").isFilteredMethod("a.B", "c", "()"));
  EXPECT_EQ(filter.describePassedOverLines(), "2 (lines 4, 5)");
  EXPECT_EQ(filter.appliedLines(), "+com.foo.Keep\ncom.foo.*\n+com.foo.Half:keep(*)\nnet.One:run()\n");
  EXPECT_THAT(log.text(), Not(HasSubstr("bad:line")));
}

class WallTimeFilters : public ThreadFixture {
 protected:
  int flagsOf(const char* name) const { return ourMethodTable->getRow(method(name)).myFlags; }
};

TEST_F(WallTimeFilters, MarkOldAndNewMethodsAndStampOnlyChanges) {
  const int unchanged = method("compute");
  method("readOld");
  ourDB->advanceModificationStamp();

  Filter::reloadFilters({"bad:line", concat(myClassName, " : read*(*)")});
  EXPECT_EQ(flagsOf("readOld"), METHOD_WALL_TIME);
  EXPECT_EQ(flagsOf("readNew"), METHOD_WALL_TIME);
  EXPECT_FALSE(Filter::isWallTime(unchanged));
  EXPECT_LT(ourMethodTable->getRow(unchanged).myStamp, ourDB->modificationStamp());

  Filter::reloadFilters({"*", "bad:line"});
  EXPECT_EQ(flagsOf("invoke"), METHOD_NEVER_EXCLUDED | METHOD_WALL_TIME | METHOD_ALWAYS_WALL_TIME);
  Filter::reloadFilters({"*", "a.B"});
  EXPECT_EQ(flagsOf("invoke"), METHOD_NEVER_EXCLUDED | METHOD_WALL_TIME);
  Filter::reloadFilters({"bad:line"});
  EXPECT_EQ(flagsOf("invoke"), METHOD_NEVER_EXCLUDED);
}

TEST_F(WallTimeFilters, EachModeHasItsOwnSettings) {
  const TempDirectory directory;
  putFile(directory / "mine.txt", "sampling_period_ms=3\nnot a setting");
  const ScopedOptions options(concat("sampling_settings_path=", (directory / "mine.txt").c_str()));
  const RString given = "walltime=*\nsampling_period_ms=4";

  EXPECT_STREQ(readCpuProfilingSettingsAndReloadFilters(CpuMode::Tracing, nullptr).c_str(),
               TracingSettings::DEFAULT_TEXT);
  EXPECT_TRUE(Filter::ourAlwaysWallTime);

  // The lines applied, and nothing else of the file.
  EXPECT_STREQ(readCpuProfilingSettingsAndReloadFilters(CpuMode::Sampling, nullptr).c_str(), "sampling_period_ms=3\n");
  EXPECT_EQ(ourSamplingSettings.periodMs, 3);
  EXPECT_FALSE(Filter::ourAlwaysWallTime);

  EXPECT_EQ(readCpuProfilingSettingsAndReloadFilters(CpuMode::Sampling, &given), given + "\n");
  EXPECT_EQ(ourSamplingSettings.periodMs, 4);

  EXPECT_STREQ(readCpuProfilingSettingsAndReloadFilters(CpuMode::CallCounting, &given).c_str(), "");
  EXPECT_FALSE(Filter::isWallTime(method("any")));
}

}  // namespace
