/*
 * Turns JVMTI errors into exceptions or a fatal log entry, and keeps the agent's own stack walks
 * apart from class redefinitions. Two process-wide counters carry the second part: a
 * RedefinitionScope raises one for its whole life and, through the class-load hook, the other once
 * its last class has been seen. getOwnStackTrace reads both to choose between walking freely,
 * waiting for its turn and answering an empty stack.
 */
#include "platform/JvmtiUtils.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "foundation/SignatureUtil.h"
#include "platform/JniResources.h"

namespace {

bool isJvmDead() {
  jvmtiPhase phase{};
  return ourVMDeathCalled || (ourJVMTI->GetPhase(&phase) == JVMTI_ERROR_NONE && phase == JVMTI_PHASE_DEAD);
}

}  // namespace

void jvmtiFail(jvmtiError error, const char* file, int line) {
  // A wrong phase while the JVM is still alive falls through to the fatal log entry below.
  if (error == JVMTI_ERROR_WRONG_PHASE && isJvmDead()) {
    throw JvmExitingException();
  }
  if (error == JVMTI_ERROR_OUT_OF_MEMORY) {
    throw JvmOutOfMemory(file, line);
  }
  Logger::error(concat("ERROR: JVMTI error ", static_cast<int>(error), ':', getJvmtiErrorName(error), " at ",
                       formatSourcePosition(file, line)));
}

unsigned char* allocate(jlong size) {
  unsigned char* memory = nullptr;
  CHECK_JVMTI(ourJVMTI->Allocate(size, &memory));
  return memory;
}

void deallocate(void* memory) {
  CHECK_JVMTI(ourJVMTI->Deallocate(static_cast<unsigned char*>(memory)));
}

RString getJvmtiErrorName(jvmtiError error) {
  JvmtiMemory<char> name;
  // Not checked, since jvmtiFail calls this for its message: a checked failure would come back
  // here without end. The name then stays null and the answer is empty.
  ourJVMTI->GetErrorName(error, name.out());
  return name ? name.get() : "";
}

thread_local bool HeapWalkScope::ourIsWalking = false;

HeapWalkScope::HeapWalkScope() : myOuter(ourIsWalking) {
  ourIsWalking = true;
}

namespace {

// Counts, not flags, since scopes on several threads can overlap.
std::atomic<int> ourRedefinitions{0};
std::atomic<int> ourPausesOfWalks{0};
std::timed_mutex ourStackWalkTurn;
// Long enough for any walk, short enough for a thread that a capture holds up while it has the turn.
constexpr std::chrono::milliseconds LONGEST_WAIT_FOR_TURN{50};

// One call for all stacks, deep enough for any frame that a redefinition can leave behind: the JVM allocates only the
// frames it finds. Failures are ignored.
void makeIdsOfRunningMethods(JNIEnv* env) {
  constexpr jint DEPTH = 1 << 20;
  LocalFrame threads(env);
  JvmtiMemory<jvmtiStackInfo> stacks;
  jint count = 0;
  if (ourJVMTI->GetAllStackTraces(DEPTH, stacks.out(), &count) != JVMTI_ERROR_NONE) return;
  threads.reserve(count);
}

}  // namespace

thread_local RedefinitionScope* RedefinitionScope::ourCurrent = nullptr;

RedefinitionScope::RedefinitionScope(JNIEnv* env, int classCount)
    : myEnv(env), myOuter(std::exchange(ourCurrent, this)), myHooksToCome(classCount) {
  ourRedefinitions.fetch_add(1, std::memory_order_seq_cst);
}

RedefinitionScope::~RedefinitionScope() {
  // The ids come first, while walks still pause: with the counters lowered earlier, a walk could
  // read a table that is just growing.
  if (succeeded) makeIdsOfRunningMethods(myEnv);
  if (myHasPausedWalks) ourPausesOfWalks.fetch_sub(1, std::memory_order_seq_cst);
  ourRedefinitions.fetch_sub(1, std::memory_order_seq_cst);
  ourCurrent = myOuter;
}

void RedefinitionScope::onClassFileLoadHook(jclass classBeingRedefined) {
  RedefinitionScope* scope = ourCurrent;
  // A null class is a first load, not a redefinition. With a classCount of 3 the hooks take the
  // count to 2, 1 and 0, and the third starts the pause.
  if (classBeingRedefined == nullptr || scope == nullptr || scope->myHooksToCome <= 0) return;
  if (--scope->myHooksToCome > 0 || scope->myHasPausedWalks) return;
  scope->myHasPausedWalks = true;
  ourPausesOfWalks.fetch_add(1, std::memory_order_seq_cst);
}

jvmtiError getOwnStackTrace(jint depth, jvmtiFrameInfo* frames, jint* count) {
  if (ourRedefinitions.load(std::memory_order_seq_cst) == 0)
    return ourJVMTI->GetStackTrace(nullptr, 0, depth, frames, count);
  const auto isPaused = [] { return ourPausesOfWalks.load(std::memory_order_seq_cst) != 0; };
  std::unique_lock turn(ourStackWalkTurn, std::defer_lock);
  // Asked again after the wait, since a pause can begin meanwhile. The empty stack comes with
  // JVMTI_ERROR_NONE, so a caller must look at the count.
  if (isPaused() || !turn.try_lock_for(LONGEST_WAIT_FOR_TURN) || isPaused()) {
    *count = 0;
    return JVMTI_ERROR_NONE;
  }
  return ourJVMTI->GetStackTrace(nullptr, 0, depth, frames, count);
}

jvmtiError iterateOverHeapEither(jvmtiEnv* env, jvmtiHeapObjectCallback callback, const void* userData) {
  const HeapWalkScope walking;
  if (!ourIsJRockit) {
    return env->IterateOverHeap(JVMTI_HEAP_OBJECT_EITHER, callback, userData);
  }
  // Tagged objects first, or those that the callback tags would be seen twice.
  env->IterateOverHeap(JVMTI_HEAP_OBJECT_TAGGED, callback, userData);
  // An object whose tag the callback cleared in the first pass comes again here.
  return env->IterateOverHeap(JVMTI_HEAP_OBJECT_UNTAGGED, callback, userData);
}

RString getClassNameJVMTI(jclass klass, const char* fallback) {
  R_ASSERT(klass != nullptr);
  JvmtiMemory<char> signature;
  const jvmtiError error = ourJVMTI->GetClassSignature(klass, signature.out(), nullptr);
  // The fallback covers every error, lack of memory included; without one, that throws
  // JvmOutOfMemory.
  if (error != JVMTI_ERROR_NONE && fallback != nullptr) {
    return fallback;
  }
  CHECK_JVMTI(error);
  return SignatureUtil::convertClassSignatureToFullName(notNull(signature.get()));
}
