#pragma once

#include <jni.h>
#include <jvmti.h>

#include <exception>
#include <type_traits>

#include "platform/JvmOutOfMemory.h"

// No C++ exception may unwind into a JVM frame, so every native, callback and agent thread runs inside one of these.

// The handlers of the guards. They must be called inside a catch block.
void reportFailureToJava(JNIEnv* env, const char* file, int line) noexcept;
void endProcessOnFailure(const char* file, int line) noexcept;
// Swallows std::bad_alloc and throws anything else on.
void dropOnOutOfMemory();
// Logs that the JVM had no memory for the agent, and what was dropped for that, with the place of its guard if a file
// is given; only the first few times, since each line needs memory too.
void logJvmOutOfMemory(const JvmOutOfMemory& shortage, const char* dropped, const char* file = nullptr,
                       int line = 0) noexcept;

// For natives that report to Java. A failure is logged as caught, the native returns zero or null, and its caller
// receives a RuntimeException: "db::oome" if memory ran out, else the assertion text. A call refused because the JVM
// is exiting is no failure: nothing is logged here, and the exception says "the JVM is exiting". What the body owned,
// such as pinned arrays, is released before that exception is raised.
template <typename Body>
std::invoke_result_t<Body> guarded(JNIEnv* env, Body&& body, const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE()) noexcept {
  try {
    return body();
  } catch (...) {
    reportFailureToJava(env, file, line);
  }
  return std::invoke_result_t<Body>();
}

// For natives, event callbacks and agent threads that have nobody to report to: a failure is logged and the process
// aborts. The exceptions, after which this returns zero or null: a call refused because the JVM is exiting, and the
// JVM's answer that it has no memory left (JvmOutOfMemory), which drops what the body was doing, with a log line.
template <typename Body>
std::invoke_result_t<Body> guardedOrAbort(Body&& body, const char* file = __builtin_FILE(),
                                          int line = __builtin_LINE()) noexcept {
  try {
    return body();
  } catch (...) {
    endProcessOnFailure(file, line);
  }
  return std::invoke_result_t<Body>();
}

// For natives that only pass a text on, to the log or the console, and have nobody to report to: a text for which
// memory runs out is dropped, which harms the program less than its end would. Other failures end the process as
// in guardedOrAbort.
template <typename Body>
void guardedDroppingOnOutOfMemory(Body&& body, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  guardedOrAbort(
      [&] {
        try {
          body();
        } catch (...) {
          dropOnOutOfMemory();
        }
      },
      file, line);
}

// For heap callbacks, which run on the VM thread: remembers the first failure, stops the walk, and lets the thread
// that started the walk throw it. Keep one in the callbacks' user data:
//
//     return walk->guard.run([&] { ...; return JVMTI_ITERATION_CONTINUE; });   // in each callback
//     walk.guard.rethrowFailure();                                             // after the JVMTI call
class HeapWalkGuard {
 public:
  // The body answers a jvmtiIterationControl (IterateOverHeap and its like) or visit control flags
  // (FollowReferences, IterateThroughHeap). After a failure no body runs.
  template <typename Body>
  auto run(Body&& body) noexcept {
    if constexpr (std::is_same_v<std::invoke_result_t<Body>, jvmtiIterationControl>) {
      return runOr(JVMTI_ITERATION_ABORT, body);
    } else {
      return runOr<jint>(JVMTI_VISIT_ABORT, body);
    }
  }

  void rethrowFailure() const {
    if (myFailure) {
      std::rethrow_exception(myFailure);
    }
  }

 private:
  template <typename Control, typename Body>
  Control runOr(Control abort, Body& body) noexcept {
    if (myFailure) {
      return abort;
    }
    try {
      return body();
    } catch (...) {
      myFailure = std::current_exception();
      return abort;
    }
  }

  std::exception_ptr myFailure;
};
