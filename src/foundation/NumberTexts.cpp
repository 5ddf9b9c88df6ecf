#include "foundation/NumberTexts.h"

#include <charconv>
#include <climits>
#include <cstdio>

RString doubleToString(double value, int fractionDigits) {
  char buffer[128] = "";
  snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, value);
  return buffer;
}

int64_t parseLongSafe(const RString& text) {
  const bool isNegative = text.startsWith("-");
  uint64_t magnitude = 0;
  for (const char* digit = text.c_str() + (isNegative ? 1 : 0); *digit >= '0' && *digit <= '9'; ++digit) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*digit - '0');
  }
  return static_cast<int64_t>(isNegative ? 0 - magnitude : magnitude);
}

std::optional<int> parseSaturatedInt(const RString& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
  if (error == std::errc::invalid_argument || end != text.end()) return std::nullopt;
  if (error == std::errc::result_out_of_range) return text.startsWith("-") ? INT_MIN : INT_MAX;
  return value;
}
