#include "threads/CpuSettings.h"

#include <gtest/gtest.h>

#include "support/Fuzz.h"
#include "support/LogCapture.h"
#include "threads/ClassNameFilter.h"

namespace {

TEST(CpuSettingsText, AlwaysGivesUsableSettings) {
  const LogCapture log;
  const std::vector<std::string> seeds = {
      SamplingSettings::DEFAULT_TEXT, TracingSettings::DEFAULT_TEXT,
      "sampling_period_ms=-2147483649\r\n#x\nadaptive_min_method_time_percent=1e308"};
  fuzz(seeds, [](const std::string& input) {
    SamplingSettings sampling;
    TracingSettings tracing;
    sampling.setFromText(RString(input));
    tracing.setFromText(RString(input));

    EXPECT_GE(sampling.periodMs, 1);
    EXPECT_TRUE(sampling.wallTimePatterns == tracing.wallTimePatterns);
    for (const RString& pattern : sampling.wallTimePatterns) createFilter(pattern, FilterType::WallTime);
  });
}

TEST(FilterText, FiltersNothingThatItAlsoExcepts) {
  const LogCapture log;
  const std::vector<std::string> seeds = {"com.foo.*", "*", "java.lang.Thread : sleep(*)",
                                          "@a.B com.*.Bar : @c.* r*n(int[], String, *) void", "*a*a*a*a*a*b:<init>()"};
  fuzz(seeds, [](const std::string& input) {
    const RString text(input);
    const ClassNameFilter filter(text);
    filter.isFilteredClassName(text);
    filter.isFilteredMethod(text, text, text);

    const RString line = text.replace('\n', ' ').replace('\r', ' ').trim();
    EXPECT_FALSE(ClassNameFilter(concat(line, "\n+", line)).isFilteredMethod("com.foo.Bar", "run", "(int[], long)"));
  });
}

}  // namespace
