#pragma once

#include <span>
#include <string_view>

#include "foundation/RString.h"

// Class files spell names with '/', and users with '.'. In these comparisons the two are the same character.
bool startsWithClassName(std::string_view text, std::string_view className);
bool isSameClassName(std::string_view a, std::string_view b);
bool isSameOrInnerClass(std::string_view className, std::string_view outerClassName);

RString joinTexts(std::span<const RString> texts, const char* separator);

// For the log: the texts in sorted order, each on an indented line of its own, behind `label`.
RString sortedLines(RVectorSafe<RString> texts, const char* label = "");
