#pragma once

#include <cstring>
#include <string>
#include <vector>

// Between ints and the bytes of a dominator file, which are little-endian like this machine.

inline std::string bytesOfInts(const std::vector<int>& values) {
  return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(int)};
}

// Bytes after the last whole int are dropped.
inline std::vector<int> intsOfBytes(const std::string& bytes) {
  std::vector<int> values(bytes.size() / sizeof(int));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(int));
  return values;
}
