#pragma once

#include <jvmti.h>

#include <span>

// Walks the frames of a stack in the order of the calls. JVMTI lists them top first.
class OutermostFirst {
 public:
  OutermostFirst(const jvmtiFrameInfo* frames, jint count) : myFrames(frames, count) {}
  explicit OutermostFirst(const jvmtiStackInfo& stack) : OutermostFirst(stack.frame_buffer, stack.frame_count) {}

  auto begin() const { return myFrames.rbegin(); }
  auto end() const { return myFrames.rend(); }

 private:
  std::span<const jvmtiFrameInfo> myFrames;
};
