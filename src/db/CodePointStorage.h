#pragma once

#include <cstdint>

// A code point is a method and a line in 32 bits. The top two bits tell its form:
//
//   0x  the method id alone, without a line
//   11  packed: an 11-bit line above a 19-bit method id
//   10  stored: a row index of the "code_point" table
//
// Only the stored form needs ourLock. A code point keeps its meaning for the life of the process.
class CodePointStorage {
 public:
  struct Position {
    int method;
    int line;
  };

  // The smallest form that fits. A line below 1 means none.
  static int getCodePoint(int method, int line) {
    const int codePoint = tryPack(method, line);
    return codePoint != 0 ? codePoint : getCodePointUnpacked(method, line);
  }

  // The same without ourLock: 0 if the pair needs the stored form.
  static int tryPack(int method, int line) {
    if (line < 1) return method;
    if (line >= 1 << LINE_BITS || method >= 1 << METHOD_BITS) return 0;
    return static_cast<int>(PACKED | line << METHOD_BITS | method);
  }

  // Always the stored form.
  static int getCodePointUnpacked(int method, int line);

  static Position decode(int codePoint) {
    if (codePoint >= 0) return {codePoint, 0};
    if ((codePoint & PACKED) != PACKED) return decodeStored(codePoint);
    return {codePoint & ((1 << METHOD_BITS) - 1), codePoint >> METHOD_BITS & ((1 << LINE_BITS) - 1)};
  }

 private:
  friend class DB;

  static constexpr int METHOD_BITS = 19;
  static constexpr int LINE_BITS = 11;
  static constexpr uint32_t PACKED = 0xC0000000;
  static constexpr uint32_t STORED = 0x80000000;

  static Position decodeStored(int codePoint);
  static void reset();
};
