#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/RString.h"

// How RMap and RSet hash and compare keys. A key type of your own declares rmap_hashCode beside itself, and
// operator== or rmap_equal.

template <typename Integer>
requires std::is_integral_v<Integer> || std::is_enum_v<Integer>
int rmap_hashCode(Integer key) {
  const auto bits = static_cast<uint64_t>(key);
  return static_cast<int>(sizeof key > sizeof(int) ? bits ^ (bits >> 32) : bits);
}

inline int rmap_hashCode(const void* key) {
  return rmap_hashCode(reinterpret_cast<uintptr_t>(key));
}

// C strings are keys by their contents. The table keeps only the pointer.
inline int rmap_hashCode(const char* text) {
  uint32_t hash = 0;
  for (; text != nullptr && *text != '\0'; text++) hash = 31 * hash + static_cast<signed char>(*text);
  return static_cast<int>(hash);
}

inline int rmap_hashCode(const RString& text) {
  return rmap_hashCode(text.c_str());
}

template <typename K>
bool rmap_equal(const K& a, const K& b) {
  return a == b;
}

inline bool rmap_equal(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

// A hash in which every bit of every integer field counts, for keys of tables whose slot order nobody sees.
template <typename... Fields>
int mixedHash(Fields... fields) {
  constexpr uint64_t GOLDEN_RATIO = 0x9e3779b97f4a7c15;
  uint64_t hash = 0;
  ((hash = (hash ^ (hash >> 32) ^ static_cast<uint64_t>(fields)) * GOLDEN_RATIO), ...);
  return static_cast<int>(hash >> 32);
}
