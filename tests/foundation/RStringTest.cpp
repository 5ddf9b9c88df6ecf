#include "foundation/RString.h"

#include <gmock/gmock.h>

namespace {

TEST(RString, MayBeGivenItsOwnBytes) {
  RString text = "0123456789abcdefghi";
  text.append(text);
  EXPECT_EQ(text, "0123456789abcdefghi0123456789abcdefghi");
  text.append(text.c_str() + 29);
  EXPECT_EQ(text, "0123456789abcdefghi0123456789abcdefghiabcdefghi");
  text = text.c_str() + 40;
  EXPECT_EQ(text, "cdefghi");
}

TEST(RString, ParsesOnlyWholeDecimalNumbers) {
  const struct {
    const char* text;
    long long value;
    bool error;
  } cases[] = {
      {"-42", -42, false},
      {"9223372036854775807", INT64_MAX, false},
      {"-9223372036854775808", INT64_MIN, false},
      {"9223372036854775808", 0, true},
      {"18446744073709551617", 0, true},
      {"12a", 12, true},
      {"+5", 0, true},
      {" 5", 0, true},
      {"-", 0, true},
      {"", 0, true},
  };
  for (const auto& expected : cases) {
    bool error = !expected.error;
    EXPECT_EQ(RString::parseLongExt(expected.text, &error), expected.value) << expected.text;
    EXPECT_EQ(error, expected.error) << expected.text;
  }
  EXPECT_EQ(RString::parseDouble("0.25%"), 0.25);
}

TEST(RString, FormatsNumbers) {
  EXPECT_EQ(concat(INT64_MIN, ' ', 0u, ' ', uint8_t{200}), "-9223372036854775808 0 200");
  EXPECT_EQ(RString::formatLong(-5, 4, '0'), "00-5");
  EXPECT_EQ(RString::formatLong(123456, 2, '0'), "123456");
}

TEST(RString, SplitsTrimsAndSearches) {
  RVectorSafe<RString> pieces{"kept"};
  RString(",a,;b,").split(",;", pieces);
  RString("c,d").split("", pieces);
  EXPECT_THAT(pieces, testing::ElementsAre("kept", "a", "b", "c,d"));

  EXPECT_EQ(RString(" \t\xe9 x\r\n").trim(), "\xe9 x");
  EXPECT_EQ(RString("  ").trim(), "");
  EXPECT_EQ(RString("xxabcabc").indexOf("abc"), 2);
  EXPECT_EQ(RString().indexOf(""), 0);
  EXPECT_FALSE(RString::endsWith("c", "bc"));
  EXPECT_NE(RString("ab"), RString("ab\0c", 4));

  char field[4];
  RString::copyToBuffer(field, "abcdef", sizeof field);
  EXPECT_STREQ(field, "abc");
}

TEST(RString, RefusesNullAndBadRanges) {
  const char* const none = nullptr;
  const RString text = "abc";
  EXPECT_THROW(RString{none}, ZFXRuntimeException);
  EXPECT_THROW(text + none, ZFXRuntimeException);
  EXPECT_THROW(text.charAt(3), ZFXRuntimeException);
  EXPECT_THROW(text.substring(0, 4), ZFXRuntimeException);
  EXPECT_THROW(text.substring(2, 1), ZFXRuntimeException);
}

}  // namespace
