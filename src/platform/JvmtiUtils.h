#pragma once

#include <jvmti.h>

#include <cstddef>
#include <span>
#include <utility>

#include "foundation/Logger.h"
#include "foundation/RString.h"
#include "platform/ExitGate.h"
#include "platform/JavaGlobals.h"
#include "platform/JvmOutOfMemory.h"

// The checked layer over JVMTI. Any thread; no lock is taken.

// For a call that is expected to succeed: any error is fatal, with a message that names the call site, but for
// JVMTI_ERROR_OUT_OF_MEMORY, which throws JvmOutOfMemory.
#define CHECK_JVMTI(call) check_JVMTI_error_impl((call), __FILE__, __LINE__)

// For a call that can come too early or too late: false if the JVM is in the wrong phase or the thread asked about
// is not alive, true on success. Any other error is fatal.
#define TRY_JVMTI(call) tryJvmtiImpl((call), __FILE__, __LINE__)

// What a checked call throws, with no log line, when it is refused only because the JVM is exiting. Daemon threads
// run on after VMDeath, so any call can meet this, and the guards do not treat it as a failure of the agent.
class JvmExitingException : public ZFXRuntimeException {};

[[noreturn]] void jvmtiFail(jvmtiError error, const char* file, int line);

inline void check_JVMTI_error_impl(jvmtiError error, const char* file, int line) {
  if (error != JVMTI_ERROR_NONE) [[unlikely]] {
    jvmtiFail(error, file, line);
  }
}

[[nodiscard]] inline bool tryJvmtiImpl(jvmtiError error, const char* file, int line) {
  if (error == JVMTI_ERROR_WRONG_PHASE || error == JVMTI_ERROR_THREAD_NOT_ALIVE) {
    return false;
  }
  check_JVMTI_error_impl(error, file, line);
  return true;
}

inline jvmtiPhase getJvmPhase() {
  jvmtiPhase phase = JVMTI_PHASE_DEAD;
  ourJVMTI->GetPhase(&phase);
  return phase;
}

inline bool isLivePhase() {
  return getJvmPhase() == JVMTI_PHASE_LIVE;
}

// JVMTI memory, as the JVM wants it for new class bytes. A failure is fatal.
unsigned char* allocate(jlong size);
void deallocate(void* memory);

// Owns a string or an array that JVMTI has handed out:
//
//     JvmtiMemory<char> name;
//     CHECK_JVMTI(ourJVMTI->GetMethodName(method, name.out(), nullptr, nullptr));
//
// Local references in an array are not released: that takes a LocalFrame.
template <typename T>
class JvmtiMemory {
 public:
  JvmtiMemory() = default;
  explicit JvmtiMemory(T* memory) : myMemory(memory) {}
  JvmtiMemory(JvmtiMemory&& other) noexcept : myMemory(other.release()) {}
  ~JvmtiMemory() { reset(); }

  JvmtiMemory& operator=(JvmtiMemory&& other) noexcept {
    reset(other.release());
    return *this;
  }

  explicit operator bool() const { return myMemory != nullptr; }
  T* get() const { return myMemory; }
  T& operator[](std::ptrdiff_t index) const { return myMemory[index]; }
  std::span<T> first(jint count) const { return {myMemory, static_cast<size_t>(count)}; }
  T* release() { return std::exchange(myMemory, nullptr); }

  T** out() {
    reset();
    return &myMemory;
  }

  void reset(T* memory = nullptr) {
    if (myMemory != nullptr) {
      ourJVMTI->Deallocate(reinterpret_cast<unsigned char*>(myMemory));
    }
    myMemory = memory;
  }

 private:
  T* myMemory = nullptr;
};

// The name of an error, such as "JVMTI_ERROR_INVALID_CLASS"; empty if the JVM has none for it.
RString getJvmtiErrorName(jvmtiError error);

// Marks this thread while it walks the heap, and passes the exit gate (platform/ExitGate.h). Before a walk that sees
// untagged objects, the JVM rematerializes the objects that compiled code had scalar-replaced, with every other thread
// held at its next call into the JVM, and reports them to this thread's allocation events. They are no allocations of
// the program, and recording one could wait for ourLock, which a held thread may own.
class HeapWalkScope {
 public:
  HeapWalkScope();
  ~HeapWalkScope() { ourIsWalking = myOuter; }
  HeapWalkScope(const HeapWalkScope&) = delete;
  HeapWalkScope& operator=(const HeapWalkScope&) = delete;

  static bool isWalking() { return ourIsWalking; }

 private:
  static thread_local bool ourIsWalking;
  const ExitGate::Passage myPassage;  // first: a refused walk marks nothing
  const bool myOuter;
};

// After a redefinition the old methods that are still running get new method ids when first asked for one. HotSpot
// then grows the class's table of ids while another thread may be reading the old table without its lock, and hands
// that thread garbage. So until the JVM has made those ids at a safepoint, where no thread reads, the agent's own stack
// walks take turns; and once the class-load hook has seen every class, when the redefinition comes at the next
// safepoint, they pause, since HotSpot's own requests for ids, as for an exception event, would race them too.
// Lives across RetransformClasses or RedefineClasses of `classCount` classes, inside the call's exit-gate passage, on
// the calling thread; `succeeded` says whether anything was redefined.
class RedefinitionScope {
 public:
  RedefinitionScope(JNIEnv* env, int classCount);
  ~RedefinitionScope();
  RedefinitionScope(const RedefinitionScope&) = delete;
  RedefinitionScope& operator=(const RedefinitionScope&) = delete;

  // First in the class-load hook.
  static void onClassFileLoadHook(jclass classBeingRedefined);

  bool succeeded = false;

 private:
  JNIEnv* const myEnv;
  RedefinitionScope* const myOuter;
  int myHooksToCome;
  bool myHasPausedWalks = false;

  static thread_local RedefinitionScope* ourCurrent;
};

// GetStackTrace of the calling thread, which takes its turn while a redefinition settles. A pause, or a turn that does
// not come within 50 ms, as for a thread that a capture holds up, gives an empty stack.
jvmtiError getOwnStackTrace(jint depth, jvmtiFrameInfo* frames, jint* count);

// Calls back for every object, tagged or not, with the tags of that environment, inside a HeapWalkScope. The result is
// not checked.
jvmtiError iterateOverHeapEither(jvmtiEnv* env, jvmtiHeapObjectCallback callback, const void* userData);

// The name as Java source has it ("java.lang.String[]"). If JVMTI rejects the class the answer is the fallback,
// or, with a null fallback, a fatal error. A null class is always fatal.
RString getClassNameJVMTI(jclass klass, const char* fallback);
