/*
 * Converts arbitrary bytes to modified UTF-8, and joins surrogate pairs back into 4-byte
 * sequences. Both directions read through decode, which answers U+FFFD with a length of 1 for a
 * byte that starts no valid sequence, so that reading resumes at the very next byte. The round
 * trip runs one direction after the other, and the survival test compares its result with the
 * input.
 */
#include "platform/ModifiedUtf8.h"

#include <bit>
#include <cstdint>
#include <optional>

namespace {

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr uint32_t FIRST_SUPPLEMENTARY = 0x10000;
constexpr uint32_t LAST_CODE_POINT = 0x10FFFF;
constexpr uint32_t FIRST_HIGH_SURROGATE = 0xD800;
constexpr uint32_t FIRST_LOW_SURROGATE = 0xDC00;

struct Sequence {
  uint32_t codePoint;
  size_t length;
};

constexpr Sequence BAD_BYTE{REPLACEMENT_CHARACTER, 1};

// Reads the first sequence as UTF-8 that also allows surrogates and C0 80.
Sequence decode(std::string_view bytes) {
  // Refuses overlong forms: C1 81 would give 0x41, below the 0x80 where two bytes begin.
  constexpr uint32_t SMALLEST_OF_LENGTH[] = {0, 0, 0x80, 0x800, FIRST_SUPPLEMENTARY};

  const auto lead = static_cast<uint8_t>(bytes.front());
  const auto length = static_cast<size_t>(std::countl_one(lead));
  if (length == 0) {
    return {lead, 1};
  }
  if (length == 1 || length > 4 || length > bytes.size()) {
    return BAD_BYTE;
  }
  // For E2 82 AC the length is 3, the mask 0x0F and the result 0x20AC.
  uint32_t codePoint = lead & (0x7FU >> length);
  for (const char c : bytes.substr(1, length - 1)) {
    if ((c & 0xC0) != 0x80) {
      return BAD_BYTE;
    }
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  const bool isEncodedNul = length == 2 && codePoint == 0;
  const bool isInRange = codePoint >= SMALLEST_OF_LENGTH[length] && codePoint <= LAST_CODE_POINT;
  return isEncodedNul || isInRange ? Sequence{codePoint, length} : BAD_BYTE;
}

void appendJavaChar(RString& out, uint32_t c) {
  // Zero is left to the two-byte branch, which makes it C0 80.
  if (c != 0 && c < 0x80) {
    out.appendChar(static_cast<char>(c));
    return;
  }
  if (c < 0x800) {
    out.appendChar(static_cast<char>(0xC0 | (c >> 6)));
  } else {
    out.appendChar(static_cast<char>(0xE0 | (c >> 12)));
    out.appendChar(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  }
  out.appendChar(static_cast<char>(0x80 | (c & 0x3F)));
}

// The ten bits of the surrogate of that half with which the text begins, if it does.
std::optional<uint32_t> readSurrogate(std::string_view text, uint32_t firstOfHalf) {
  // Unsigned, so a code point below the half wraps to a huge number and fails the same test as one
  // above it; so does empty text, read as 0.
  const uint32_t bits = (text.empty() ? 0 : decode(text).codePoint) - firstOfHalf;
  return bits <= 0x3FF ? std::optional(bits) : std::nullopt;
}

}  // namespace

RString toModifiedUtf8(std::string_view bytes) {
  RString out;
  while (!bytes.empty()) {
    const auto [codePoint, length] = decode(bytes);
    if (codePoint < FIRST_SUPPLEMENTARY) {
      appendJavaChar(out, codePoint);
    } else {
      // U+1F600 leaves 0xF600, so the halves are 0xD800 + 0x3D and 0xDC00 + 0x200.
      appendJavaChar(out, FIRST_HIGH_SURROGATE + ((codePoint - FIRST_SUPPLEMENTARY) >> 10));
      appendJavaChar(out, FIRST_LOW_SURROGATE + (codePoint & 0x3FF));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

RString joinSurrogatePairs(std::string_view text) {
  constexpr size_t SURROGATE_LENGTH = 3;
  RString out;
  while (!text.empty()) {
    const auto high = readSurrogate(text, FIRST_HIGH_SURROGATE);
    // A high surrogate takes exactly three bytes, so substr stays within the text; without one it
    // is not called.
    const auto low = high ? readSurrogate(text.substr(SURROGATE_LENGTH), FIRST_LOW_SURROGATE) : std::nullopt;
    if (!high || !low) {
      out.appendChar(text.front());
      text.remove_prefix(1);
      continue;
    }
    const uint32_t c = FIRST_SUPPLEMENTARY + (*high << 10 | *low);
    out.appendChar(static_cast<char>(0xF0 | (c >> 18)));
    for (const int shift : {12, 6, 0}) out.appendChar(static_cast<char>(0x80 | ((c >> shift) & 0x3F)));
    text.remove_prefix(2 * SURROGATE_LENGTH);
  }
  return out;
}

// A zero byte fails, coming back as C0 80, and so does an encoded surrogate pair, coming back as 4
// bytes.
bool survivesJavaStrings(std::string_view bytes) {
  return throughJavaStrings(bytes).view() == bytes;
}

RString throughJavaStrings(std::string_view bytes) {
  return joinSurrogatePairs(toModifiedUtf8(bytes).view());
}
