#pragma once

#include "classfile/ByteConversions.h"
#include "foundation/DataOutput.h"
#include "foundation/Logger.h"

// Numbers and limits of the class-file format.

// No count, text length, code length, max_stack or max_locals can be larger.
inline constexpr int MAX_U2 = 65535;

inline constexpr int ACC_PUBLIC = 0x0001;
inline constexpr int ACC_PRIVATE = 0x0002;
inline constexpr int ACC_STATIC = 0x0008;
inline constexpr int ACC_SYNCHRONIZED = 0x0020;
inline constexpr int ACC_BRIDGE = 0x0040;
inline constexpr int ACC_NATIVE = 0x0100;
inline constexpr int ACC_INTERFACE = 0x0200;
inline constexpr int ACC_SYNTHETIC = 0x1000;

// The first major versions in which ldc takes a Class constant, and in which methods have stack-map frames.
inline constexpr int VERSION_WITH_CLASS_LITERALS = 49;
inline constexpr int VERSION_WITH_FRAMES = 50;

// Returns the value, or fails if it does not fit into two bytes.
inline int checkedU2(int64_t value, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (value < 0 || value > MAX_U2) Logger::error(concat("class-file limit exceeded: ", value), file, line);
  return static_cast<int>(value);
}

// Returns a constant-pool index that has to name an entry.
inline int checkedIndex(int index, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (index < 1) assertionFailed("assertion failed", file, line);
  return index;
}

inline void writeBytes(DataOutput& out, ByteSpan bytes) {
  if (!bytes.empty()) out.write(bytes.data(), static_cast<int>(bytes.size()));
}
