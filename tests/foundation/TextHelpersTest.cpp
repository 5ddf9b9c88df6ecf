#include <fnmatch.h>
#include <gmock/gmock.h>

#include <random>

#include "foundation/CommonUtils.h"
#include "foundation/ErrorTexts.h"
#include "foundation/NumberTexts.h"
#include "platform/Paths.h"
#include "support/Files.h"

namespace {

TEST(Wildcards, AgreeWithFnmatch) {
  std::mt19937 random(1);
  const auto randomText = [&] {
    std::string text(random() % 8, ' ');
    for (char& c : text) c = "ab*"[random() % 3];
    return text;
  };
  const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  for (int i = 0; i < 20000; i++) {
    const std::string pattern = randomText();
    const std::string text = randomText();
    const bool expected = fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
    ASSERT_EQ(wildcardMatch(pattern.c_str(), text.c_str()), expected) << pattern << " on " << text;
    ASSERT_EQ(wildcardMatchW(wide(pattern).c_str(), wide(text).c_str()), expected) << pattern << " on " << text;
  }
}

TEST(Wildcards, OnlyTheStarIsSpecial) {
  EXPECT_TRUE(wildcardMatch(nullptr, "anything"));
  EXPECT_TRUE(wildcardMatchRS("a?[c]\\*", "a?[c]\\d"));
  EXPECT_FALSE(wildcardMatchRS("a?c", "abc"));
  EXPECT_FALSE(wildcardMatchRS("A*", "abc"));
  // Would not end if every star were retried.
  EXPECT_FALSE(wildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(500, 'a').c_str()));
}

TEST(Config, BuiltInTextStandsInForAFileThatCannotBeRead) {
  const TempDirectory directory;
  const std::filesystem::path settings = getFilePathInAppSettings("some.txt").c_str();
  const auto read = [](const std::filesystem::path& path) {
    return std::string(readConfigFromFile(path.c_str(), "some.txt", "built in"));
  };
  EXPECT_EQ(read(""), "built in");
  putFile(settings, "mine\r\n");
  putFile(directory / "empty", "");
  EXPECT_EQ(read(""), "mine\r\n");
  EXPECT_EQ(read(directory / "empty"), "");
  EXPECT_EQ(read(directory / "missing"), "built in");
  EXPECT_EQ(read(directory.path()), "built in");  // opens, but fails to read
  std::filesystem::remove(settings);
}

TEST(Config, SplitsIntoMeaningfulLines) {
  RVectorSafe<RString> lines{"old"};
  splitConfigFile(&lines, "  # comment\r\n\t\na # b\r x ");
  EXPECT_THAT(lines, testing::ElementsAre("a # b", "x"));
}

TEST(Config, LinesPassedOverAreToldByNumberAndOnlyTheFirstTen) {
  EXPECT_EQ(describeLineNumbers({4}).view(), "1 (lines 4)");
  EXPECT_EQ(describeLineSpans({{3, 4}, {7, 7}}).view(), "2 (lines 3-4, 7)");
  RVector<LineSpan> many;
  for (int line = 1; line <= 12; line++) many.push({2 * line - 1, 2 * line});
  EXPECT_EQ(describeLineSpans(many).view(),
            "12 (lines 1-2, 3-4, 5-6, 7-8, 9-10, 11-12, 13-14, 15-16, 17-18, 19-20, ...)");
}

TEST(NumberTexts, ParseLeadingDigitsAndPrintFixedFractions) {
  const std::pair<const char*, int64_t> cases[] = {
      {"", 0}, {"-", 0}, {" 1", 0}, {"12ab", 12}, {"-7", -7}, {"3 4", 3}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& [text, value] : cases) EXPECT_EQ(parseLongSafe(text), value) << text;

  EXPECT_EQ(doubleToString(3.14159, 2).view(), "3.14");
  EXPECT_EQ(doubleToString(2.7, 0).view(), "3");
  EXPECT_EQ(doubleToString(1e300, 2).length(), 127);
}

TEST(ErrorTexts, CoverTheFirstNumbersOnly) {
  for (int number = -1; number <= 41; number++) {
    const bool hasText = number >= 1 && number <= 39 && number != 15 && number != 26;
    EXPECT_EQ(!getEnglishErrorMessage(number).isEmpty(), hasText) << number;
  }
  EXPECT_EQ(getEnglishErrorMessage(ENOSPC).view(), "No space left on device");
  EXPECT_EQ(r_strerror(EDQUOT).view(), strerror(EDQUOT));
}

}  // namespace
