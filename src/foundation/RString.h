#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

#include "foundation/RVector.h"

template <typename Char>
class RStringImpl;

using RString = RStringImpl<char>;

// Reports a misuse of a string through Logger::error; the code is the line of the failed check.
[[noreturn, gnu::cold]] void rstringFail(int code = __builtin_LINE(), const char* file = __builtin_FILE());

// The string: bytes in no particular encoding, always followed by a NUL. Up to 19 bytes need no heap block.
// A null C string, or an index or range outside the string, is an internal error. Not thread-safe.
template <>
class RStringImpl<char> {
 public:
  RStringImpl() { myInline[0] = '\0'; }
  RStringImpl(const char* text);
  RStringImpl(const char* bytes, int count);
  explicit RStringImpl(std::string_view bytes);
  RStringImpl(const RString& other) : RStringImpl(other.view()) {}
  RStringImpl(RString&& other) noexcept { takeFrom(other); }
  ~RStringImpl() { release(); }

  // The source may lie in this string's own bytes, here and in append().
  RString& operator=(const RString& other) { return *this = RString(other); }
  RString& operator=(const char* text) { return *this = RString(text); }
  RString& operator=(RString&& other) noexcept;

  int length() const { return myLength; }
  int capacity() const { return myCapacity; }
  bool isEmpty() const { return myLength == 0; }
  const char* c_str() const { return myData; }
  const char* begin() const { return myData; }
  const char* end() const { return myData + myLength; }
  std::string_view view() const { return {myData, static_cast<size_t>(myLength)}; }
  operator std::string_view() const { return view(); }
  char charAt(int index) const;

  void append(std::string_view bytes);
  void append(const char* text);
  void appendChar(char c) { append({&c, 1}); }
  void appendLong(long long value);

  // Appends texts, characters and integers (in decimal) in turn.
  template <typename... Parts>
  void appendAll(const Parts&... parts) {
    (appendPart(parts), ...);
  }

  RString operator+(const char* text) const;
  RString operator+(const RString& other) const;
  RString substring(int begin, int end) const;
  RString substring(int begin) const { return substring(begin, myLength); }
  // Without the bytes 1 to 32 at both ends.
  RString trim() const;
  // With every byte `from` turned into `to`.
  RString replace(char from, char to) const;
  // With A to Z lowered, whatever the locale.
  RString toLowerCase() const;

  // Appends the non-empty pieces between any of the separator bytes to `out`.
  void split(const char* separators, RVector<RString>& out) const;

  // These answer -1 for "not there".
  int indexOf(const char* text, int from = 0) const;
  int indexOf(char c, int from = 0) const;
  int lastIndexOf(char c) const;

  bool contains(const char* text) const { return indexOf(text) >= 0; }
  bool startsWith(const char* prefix) const { return startsWith(myData, prefix); }
  bool endsWith(const char* suffix) const { return endsWith(myData, suffix); }

  // Comparisons end at the first NUL; two strings must also agree in length.
  bool equals(const char* text) const;
  bool equals(const RString& other) const { return myLength == other.myLength && equals(other.myData); }
  bool operator==(const char* text) const { return equals(text); }
  bool operator==(const RString& other) const { return equals(other); }
  // Orders by signed bytes, the final NUL included.
  bool operator<(const RString& other) const;

  static bool startsWith(const char* text, const char* prefix);
  static bool endsWith(const char* text, const char* suffix);

  // Reads an optional '-' and digits. Anything else, or a value outside 64 bits, sets *error and gives the value read
  // so far. `error` may be null.
  static long long parseLongExt(const char* text, bool* error);
  // Like atof, but the decimal point is '.' in every locale.
  static double parseDouble(const char* text);
  // Pads on the left, before the sign, to at least `width` bytes.
  static RString formatLong(long long value, int width, char pad);
  // Copies as much as fits into `size` bytes, and always ends it with a NUL.
  static void copyToBuffer(char* buffer, const char* text, int size);

 private:
  static constexpr int INLINE_CAPACITY = 20;

  void appendPart(std::string_view bytes) { append(bytes); }
  void appendPart(const char* text) { append(text); }
  void appendPart(char c) { appendChar(c); }
  // A template, so that a floating-point number is refused instead of being taken for a character.
  template <typename Number>
  requires std::is_arithmetic_v<Number>
  void appendPart(Number value) {
    static_assert(std::is_integral_v<Number>);
    appendLong(static_cast<long long>(value));
  }

  bool isInline() const { return myCapacity == INLINE_CAPACITY; }
  void release() {
    if (!isInline()) delete[] myData;
  }
  void takeFrom(RString& other);

  char* myData = myInline;
  int myCapacity = INLINE_CAPACITY;  // the final NUL included
  int myLength = 0;
  char myInline[INLINE_CAPACITY];
};

// concat("read ", count, " of ", name, '.')
template <typename... Parts>
RString concat(const Parts&... parts) {
  RString text;
  text.appendAll(parts...);
  return text;
}
