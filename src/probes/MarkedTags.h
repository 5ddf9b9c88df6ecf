#pragma once

#include <jni.h>

#include <cstdint>

// A heap walk first sweeps the dead objects out of all environments, and newer JVMs then report every one of them to
// the environment that walks. So the tags of the environments that report freed objects must tell whose they are. The
// top two bits do: a tag of ourJVMTI, whose high half is a generation, is never negative.
enum class TagMark : uint64_t { LoadedClass = uint64_t{2} << 62, MappedObject = uint64_t{3} << 62 };

constexpr uint64_t TAG_MARK_MASK = uint64_t{3} << 62;

constexpr jlong withMark(uint64_t value, TagMark mark) {
  return static_cast<jlong>(value | static_cast<uint64_t>(mark));
}

constexpr jlong withoutMark(jlong tag) {
  return static_cast<jlong>(static_cast<uint64_t>(tag) & ~TAG_MARK_MASK);
}

constexpr bool hasMark(jlong tag, TagMark mark) {
  return (static_cast<uint64_t>(tag) & TAG_MARK_MASK) == static_cast<uint64_t>(mark);
}
