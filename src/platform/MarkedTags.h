#pragma once

#include <jni.h>

#include <cstdint>

// A heap walk first sweeps the dead objects out of every environment that reports freed objects, and HotSpot then
// reports all of them to the environment that walks, or drops them if that one does not report freed objects. So every
// environment that walks reports freed objects, all to one handler, and the tags of all those environments must tell
// whose they are. The top two bits do: a tag of ourJVMTI, whose high half is a generation, is never negative. The
// other environments that walk only help the walk, and no one needs to hear of their objects' end.
enum class TagMark : uint64_t {
  Unwatched = uint64_t{1} << 62,
  LoadedClass = uint64_t{2} << 62,
  MappedObject = uint64_t{3} << 62,
};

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
