#pragma once

#include <string_view>

#include "classfile/ByteCodeGenerator.h"

// Instructions that are chosen by a type. A type is a descriptor, of which only the first character counts; one that
// does not suit the instruction is an error.

inline bool isReferenceType(std::string_view type) {
  return type.starts_with('L') || type.starts_with('[');
}

inline bool isLongOrDouble(std::string_view type) {
  return type.starts_with('J') || type.starts_with('D');
}

// The stack words, or the local slots, that a value takes: 0 for void.
inline int wordsOf(std::string_view type) {
  if (type.starts_with('V')) return 0;
  return isLongOrDouble(type) ? 2 : 1;
}

// Those that return a number return wordsOf(type).
int generateVariableLoad(ByteCodeGenerator& generator, std::string_view type, int slot);
void generateVariableStore(ByteCodeGenerator& generator, std::string_view type, int slot);
// 0, 0.0, false or null.
int generateZeroLoad(ByteCodeGenerator& generator, std::string_view type);
int generateReturn(ByteCodeGenerator& generator, std::string_view type);
