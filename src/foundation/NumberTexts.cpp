#include "foundation/NumberTexts.h"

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
