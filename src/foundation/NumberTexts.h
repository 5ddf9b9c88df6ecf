#pragma once

#include <cstdint>
#include <optional>

#include "foundation/RString.h"

// The value with exactly that many digits after the point, cut at 127 characters.
RString doubleToString(double value, int fractionDigits);

// An optional '-' and the digits that follow it; 0 if there are none. Never fails: overflow wraps.
int64_t parseLongSafe(const RString& text);

// Empty unless the text is an optional '-' and digits. A number that does not fit becomes the nearest int.
std::optional<int> parseSaturatedInt(const RString& text);
