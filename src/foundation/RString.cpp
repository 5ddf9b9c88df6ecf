#include "foundation/RString.h"

#include <charconv>
#include <clocale>
#include <cstring>

namespace {

std::string_view checkedView(const char* text, int line = __builtin_LINE()) {
  if (text == nullptr) rstringFail(line);
  return text;
}

std::string_view checkedBytes(const char* bytes, int count) {
  if (bytes == nullptr || count < 0) rstringFail();
  return {bytes, static_cast<size_t>(count)};
}

// The capacity that holds `length` and `more` bytes and the final NUL.
int capacityFor(int length, size_t more) {
  if (more >= static_cast<size_t>(INT_MAX - length)) throw std::bad_alloc();
  return length + static_cast<int>(more) + 1;
}

int toIndex(size_t position) {
  return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

bool isBlank(char c) {
  return c >= 1 && c <= ' ';
}

}  // namespace

void rstringFail(int code, const char* file) {
  assertionFailed("assertion failed", file, code);
}

RString::RStringImpl(const char* text) : RStringImpl(checkedView(text)) {}

RString::RStringImpl(const char* bytes, int count) : RStringImpl(checkedBytes(bytes, count)) {}

RString::RStringImpl(std::string_view bytes) {
  const int needed = capacityFor(0, bytes.size());
  if (needed > INLINE_CAPACITY) {
    myData = new char[needed];
    myCapacity = needed;
  }
  myLength = needed - 1;
  *std::copy(bytes.begin(), bytes.end(), myData) = '\0';
}

RString& RString::operator=(RString&& other) noexcept {
  if (this != &other) {
    release();
    takeFrom(other);
  }
  return *this;
}

void RString::takeFrom(RString& other) {
  if (other.isInline()) {
    myData = myInline;
    std::memcpy(myInline, other.myInline, INLINE_CAPACITY);
  } else {
    myData = std::exchange(other.myData, other.myInline);
  }
  myCapacity = std::exchange(other.myCapacity, INLINE_CAPACITY);
  myLength = std::exchange(other.myLength, 0);
  other.myInline[0] = '\0';
}

char RString::charAt(int index) const {
  if (index < 0 || index >= myLength) rstringFail();
  return myData[index];
}

void RString::append(std::string_view bytes) {
  const int needed = capacityFor(myLength, bytes.size());
  std::unique_ptr<char[]> oldBlock;  // kept until the end, because `bytes` may lie in it
  if (needed > myCapacity) {
    const int capacity = std::max(needed, myCapacity > INT_MAX / 2 ? INT_MAX : 2 * myCapacity);
    char* block = new char[capacity];
    std::memcpy(block, myData, myLength);
    if (!isInline()) oldBlock.reset(myData);
    myData = block;
    myCapacity = capacity;
  }
  *std::copy(bytes.begin(), bytes.end(), myData + myLength) = '\0';
  myLength = needed - 1;
}

void RString::append(const char* text) {
  append(checkedView(text));
}

void RString::appendLong(long long value) {
  char digits[sizeof "-9223372036854775808"];
  append({digits, std::to_chars(digits, std::end(digits), value).ptr});
}

RString RString::operator+(const char* text) const {
  return concat(*this, text);
}

RString RString::operator+(const RString& other) const {
  return concat(*this, other);
}

RString RString::substring(int begin, int end) const {
  if (begin < 0 || begin > end || end > myLength) rstringFail();
  return {myData + begin, end - begin};
}

RString RString::trim() const {
  int begin = 0;
  int end = myLength;
  while (begin < end && isBlank(myData[begin])) begin++;
  while (begin < end && isBlank(myData[end - 1])) end--;
  return substring(begin, end);
}

RString RString::replace(char from, char to) const {
  RString result = *this;
  std::replace(result.myData, result.myData + myLength, from, to);
  return result;
}

RString RString::toLowerCase() const {
  RString lowered = *this;
  std::transform(begin(), end(), lowered.myData,
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered;
}

void RString::split(const char* separators, RVector<RString>& out) const {
  const std::string_view set = checkedView(separators);
  const std::string_view text = view();
  for (size_t begin = text.find_first_not_of(set); begin != std::string_view::npos;) {
    const size_t end = std::min(text.find_first_of(set, begin), text.size());
    out.push(RString(text.substr(begin, end - begin)));
    begin = text.find_first_not_of(set, end);
  }
}

int RString::indexOf(const char* text, int from) const {
  return toIndex(view().find(checkedView(text), from));
}

int RString::indexOf(char c, int from) const {
  return toIndex(view().find(c, from));
}

int RString::lastIndexOf(char c) const {
  return toIndex(view().rfind(c));
}

bool RString::equals(const char* text) const {
  if (text == nullptr) rstringFail();
  return std::strcmp(myData, text) == 0;
}

bool RString::operator<(const RString& other) const {
  int i = 0;
  while (myData[i] != '\0' && myData[i] == other.myData[i]) i++;
  return static_cast<signed char>(myData[i]) < static_cast<signed char>(other.myData[i]);
}

bool RString::startsWith(const char* text, const char* prefix) {
  if (text == nullptr || prefix == nullptr) rstringFail();
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool RString::endsWith(const char* text, const char* suffix) {
  return checkedView(text).ends_with(checkedView(suffix));
}

long long RString::parseLongExt(const char* text, bool* error) {
  const std::string_view digits = checkedView(text);
  long long value = 0;
  const auto [stop, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != nullptr) *error = failure != std::errc() || *stop != '\0';
  return value;
}

double RString::parseDouble(const char* text) {
  if (text == nullptr) rstringFail();
  // The JVM sets the process's locale from the environment. Asking for "C" allocates nothing.
  const locale_t plain = newlocale(LC_ALL_MASK, "C", nullptr);
  const double value = strtod_l(text, nullptr, plain);
  freelocale(plain);
  return value;
}

RString RString::formatLong(long long value, int width, char pad) {
  if (width < 1) rstringFail();
  const RString digits = concat(value);
  RString text;
  for (int i = digits.length(); i < width; i++) text.appendChar(pad);
  text.append(digits);
  return text;
}

void RString::copyToBuffer(char* buffer, const char* text, int size) {
  if (size < 1) rstringFail();
  buffer[checkedView(text).copy(buffer, size - 1)] = '\0';
}
