#pragma once

#include <new>

// The JVM's answer that it has no memory left for a request of the agent: JVMTI_ERROR_OUT_OF_MEMORY, or a JNI call
// that answers null or JNI_ENOMEM with an OutOfMemoryError pending, which the thrower clears. Under "ulimit -v", or
// when the heap is full, any such call can meet it; it is no fault of the agent. Being a std::bad_alloc, it reaches
// Java from the natives that report to it as "db::oome"; the guards that have nobody to report to drop what they
// were doing, with a log line (platform/Guards.h).
class JvmOutOfMemory : public std::bad_alloc {
 public:
  JvmOutOfMemory(const char* file, int line) : myFile(file), myLine(line) {}

  const char* what() const noexcept override { return "the JVM has no memory left"; }
  // Where the JVM answered.
  const char* file() const { return myFile; }
  int line() const { return myLine; }

 private:
  const char* myFile;
  int myLine;
};
