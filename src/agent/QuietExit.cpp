#include "agent/QuietExit.h"

#include <jvmti.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

#include "agent/Lifecycle.h"
#include "db/Generations.h"
#include "foundation/Logger.h"
#include "platform/Clocks.h"
#include "platform/ExitGate.h"
#include "platform/JavaGlobals.h"
#include "platform/JniResources.h"
#include "platform/JvmtiUtils.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr int64_t POLL_MS = 1;
constexpr int64_t LIMIT_MS = 2000;
// A capture holds ourLock, which VMDeath needs in any case.
constexpr int64_t DRAIN_LIMIT_MS = 10000;
// After a collection the service thread first runs its other work and scans each tag map; only then do the callbacks
// begin. The quiet period covers twice the longest flush seen, within these bounds.
constexpr int64_t SHORTEST_QUIET_NS = 10 * NS_PER_MS;
constexpr int64_t LONGEST_QUIET_NS = 200 * NS_PER_MS;
// A callback reads the clock only this often: a flush can post millions of events.
constexpr uint64_t STAMP_EVERY = 64;
constexpr const char* SERVICE_THREAD = "Service Thread";
// What prctl gives of a thread's name: the kernel keeps 15 characters and the end.
constexpr size_t THREAD_NAME_BYTES = 16;
// A JVM has one service thread; the slots to spare keep a second one from going unseen.
constexpr int MOST_POSTERS = 4;

// Its init level reaches SYSTEM_SHUTDOWN once the Java shutdown hooks have run.
constexpr const char* VM_CLASS = "jdk/internal/misc/VM";

jvmtiEnv* ourCollectionWatch = nullptr;

std::atomic<bool> ourIsCollecting{false};
std::atomic<int64_t> ourLastCollectionEndNs{0};
std::atomic<uint64_t> ourCallbacksEntered{0};
std::atomic<uint64_t> ourCallbacksLeft{0};
std::atomic<int64_t> ourLastCallbackNs{0};
std::atomic<int64_t> ourLongestFlushNs{0};

// The kernel's ids of the service threads that have posted object-free events; more than fit make them unknown.
std::atomic<int64_t> ourPosters[MOST_POSTERS]{};
std::atomic<int> ourPosterCount{0};
thread_local bool tIsKnownPoster = false;

// Collection events run on the VM thread at a safepoint, or on a collector's thread: atomics only.
void JNICALL collectionStart(jvmtiEnv*) {
  ourIsCollecting.store(true, std::memory_order_relaxed);
}

void JNICALL collectionFinish(jvmtiEnv*) {
  ourLastCollectionEndNs.store(getTimeNsForTracing(), std::memory_order_relaxed);
  ourIsCollecting.store(false, std::memory_order_release);
}

// Only HotSpot's service thread posts in a flush once the exit gate has drained the agent's heap walks, whose threads
// may well be busy at the exit: the exiting thread's own flush in VMDeath is the other side of the race.
void notePoster() {
  tIsKnownPoster = true;
  char name[THREAD_NAME_BYTES] = "";
  if (prctl(PR_GET_NAME, name) != 0 || std::string_view(name) != SERVICE_THREAD) return;
  const int slot = ourPosterCount.fetch_add(1, std::memory_order_relaxed);
  if (slot < MOST_POSTERS) ourPosters[slot].store(getCurrentThreadNativeID(), std::memory_order_release);
}

// A poster owns its flush from before its first callback until it is back in the JVM after its last, and a busy
// machine can keep it waiting for a processor in between for longer than any quiet period: it shows as running until
// it sleeps again. Asleep is needed, not enough: a poster stopped for a safepoint on its way back sleeps too, which the
// collection events and the last call into the JVM cover.
bool arePostersAsleep() {
  const int count = ourPosterCount.load(std::memory_order_acquire);
  if (count > MOST_POSTERS) return true;  // unknown: the quiet periods must do
  for (int slot = 0; slot < count; slot++) {
    const int64_t poster = ourPosters[slot].load(std::memory_order_acquire);
    // A slot that is not filled yet is a poster in its first callback.
    if (poster == 0 || !isOwnThreadAsleepOrGone(poster)) return false;
  }
  return true;
}

void noteCallback(int64_t nowNs) {
  ourLastCallbackNs.store(nowNs, std::memory_order_relaxed);
  const int64_t sinceCollection = nowNs - ourLastCollectionEndNs.load(std::memory_order_relaxed);
  if (sinceCollection > LONGEST_QUIET_NS) return;  // not part of a collection's flush
  int64_t longest = ourLongestFlushNs.load(std::memory_order_relaxed);
  while (sinceCollection > longest &&
         !ourLongestFlushNs.compare_exchange_weak(longest, sinceCollection, std::memory_order_relaxed)) {
  }
}

int64_t quietPeriodNs() {
  return std::clamp(2 * ourLongestFlushNs.load(std::memory_order_relaxed), SHORTEST_QUIET_NS, LONGEST_QUIET_NS);
}

struct Activity {
  uint64_t entered = 0;
  uint64_t left = 0;
  bool collecting = false;
  int64_t lastCollectionEndNs = 0;

  static Activity now() {
    Activity activity;
    activity.collecting = ourIsCollecting.load(std::memory_order_acquire);
    activity.lastCollectionEndNs = ourLastCollectionEndNs.load(std::memory_order_acquire);
    activity.left = ourCallbacksLeft.load(std::memory_order_acquire);
    activity.entered = ourCallbacksEntered.load(std::memory_order_acquire);
    return activity;
  }

  bool operator==(const Activity&) const = default;
};

bool hasEverBeenActive() {
  return ourCallbacksEntered.load(std::memory_order_relaxed) != 0 ||
         ourLastCollectionEndNs.load(std::memory_order_relaxed) != 0 || ourIsCollecting.load(std::memory_order_relaxed);
}

// Quiet: nothing began or ended since the last look, nothing is running, and the last collection and callback are
// a quiet period old.
bool isQuiet(const Activity& before, const Activity& after, int64_t nowNs) {
  if (!(before == after) || after.collecting || after.entered != after.left) return false;
  const int64_t quietNs = quietPeriodNs();
  return nowNs - ourLastCollectionEndNs.load(std::memory_order_relaxed) >= quietNs &&
         nowNs - ourLastCallbackNs.load(std::memory_order_relaxed) >= SHORTEST_QUIET_NS && arePostersAsleep();
}

// A collection whose safepoint is still being reached shows nowhere yet: the exiting thread would stop for it on its
// way back into the JVM, and then flush the objects that it freed, racing the service thread. Any call into the JVM
// waits for such a safepoint first; the quiet holds if nothing happened meanwhile.
bool staysQuietPastPendingSafepoint(jthread self, const Activity& quiet) {
  jint frames = 0;
  ourJVMTI->GetFrameCount(self, &frames);
  return Activity::now() == quiet;
}

// Nothing may come between the last call into the JVM and VMDeath, so what the wait has to say waits for VMDeath.
std::atomic<int64_t> ourWaitedMs{0};
std::atomic<bool> ourHasGivenUp{false};

void awaitQuiet(jthread self) {
  if (!hasEverBeenActive()) return;
  const int64_t startNs = getTimeNsForTracing();
  Activity before = Activity::now();
  for (;;) {
    r_sleep_ms(POLL_MS);
    const Activity after = Activity::now();
    const int64_t nowNs = getTimeNsForTracing();
    const int64_t waitedMs = (nowNs - startNs) / NS_PER_MS;
    ourWaitedMs.store(waitedMs, std::memory_order_relaxed);
    if (isQuiet(before, after, nowNs) && staysQuietPastPendingSafepoint(self, after)) return;
    if (waitedMs >= LIMIT_MS) {
      ourHasGivenUp.store(true, std::memory_order_relaxed);
      return;
    }
    before = after;
  }
}

void reportTheWait() {
  const int64_t waitedMs = ourWaitedMs.load(std::memory_order_relaxed);
  if (ourHasGivenUp.load(std::memory_order_relaxed)) {
    Logger::message(
        concat("warning: freed objects were still being reported, or the thread that reports them was "
               "running, after ",
               waitedMs, " ms"));
  } else if (waitedMs > POLL_MS) {
    Logger::message(concat("Waited ", waitedMs, " ms for freed objects to be reported"));
  }
}

// The Java half's init level, read without running Java code; none if this JVM has no such field.
class InitLevel {
 public:
  bool isShutdown(JNIEnv* env) {
    if (myState.load(std::memory_order_acquire) == State::Unknown) lookUp(env);
    if (myState.load(std::memory_order_acquire) != State::Ready) return false;
    return env->GetStaticIntField(myClass, myLevel) >= myShutdownLevel;
  }

 private:
  enum class State { Unknown, LookingUp, Ready, Unavailable };

  // Another thread that asks meanwhile is told "not yet".
  void lookUp(JNIEnv* env) {
    State expected = State::Unknown;
    if (!myState.compare_exchange_strong(expected, State::LookingUp)) return;
    const LocalRef type(env, env->FindClass(VM_CLASS));
    jfieldID level = type ? env->GetStaticFieldID(type.get(), "initLevel", "I") : nullptr;
    const jfieldID shutdown = level != nullptr ? env->GetStaticFieldID(type.get(), "SYSTEM_SHUTDOWN", "I") : nullptr;
    if (shutdown == nullptr) {
      env->ExceptionClear();
      myState.store(State::Unavailable, std::memory_order_release);
      return;
    }
    myShutdownLevel = env->GetStaticIntField(type.get(), shutdown);
    myClass = static_cast<jclass>(env->NewGlobalRef(type.get()));
    myLevel = level;
    myState.store(myClass != nullptr ? State::Ready : State::Unavailable, std::memory_order_release);
  }

  std::atomic<State> myState{State::Unknown};
  jclass myClass = nullptr;
  jfieldID myLevel = nullptr;
  jint myShutdownLevel = 0;
};

InitLevel ourInitLevel;

// The exiting thread reports its end from inside System.exit, below Java frames, or as the thread that HotSpot attaches
// to destroy the JVM. A thread that really ends has no frames left.
bool isExitingThread(JNIEnv* env, jthread thread) {
  jint frames = 0;
  if (ourJVMTI->GetFrameCount(thread, &frames) == JVMTI_ERROR_NONE && frames > 0) return true;
  jvmtiThreadInfo info{};
  if (ourJVMTI->GetThreadInfo(thread, &info) != JVMTI_ERROR_NONE) return false;
  const JvmtiMemory<char> name(info.name);
  const LocalRef group(env, info.thread_group);
  const LocalRef loader(env, info.context_class_loader);
  return name && std::string_view(name.get()) == "DestroyJavaVM";
}

}  // namespace

void watchCollections() {
  jvmtiEnv* jvmti = nullptr;
  if (ourVM->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_0) != JNI_OK) return;
  jvmtiCapabilities request{};
  request.can_generate_garbage_collection_events = true;
  jvmtiEventCallbacks callbacks{};
  callbacks.GarbageCollectionStart = collectionStart;
  callbacks.GarbageCollectionFinish = collectionFinish;
  if (jvmti->AddCapabilities(&request) != JVMTI_ERROR_NONE ||
      jvmti->SetEventCallbacks(&callbacks, sizeof(callbacks)) != JVMTI_ERROR_NONE ||
      jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_GARBAGE_COLLECTION_START, nullptr) !=
          JVMTI_ERROR_NONE ||
      jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_GARBAGE_COLLECTION_FINISH, nullptr) !=
          JVMTI_ERROR_NONE) {
    Logger::message("Collections are not watched: the JVM refused the events");
    jvmti->DisposeEnvironment();
    return;
  }
  ourCollectionWatch = jvmti;
}

void stopWatchingCollections() {
  if (ourCollectionWatch != nullptr) std::exchange(ourCollectionWatch, nullptr)->DisposeEnvironment();
  ourIsCollecting.store(false, std::memory_order_relaxed);
}

ObjectFreeActivity::ObjectFreeActivity() {
  ourCallbacksEntered.fetch_add(1, std::memory_order_acq_rel);
  if (!tIsKnownPoster) notePoster();
}

ObjectFreeActivity::~ObjectFreeActivity() {
  if (ourCallbacksLeft.fetch_add(1, std::memory_order_acq_rel) % STAMP_EVERY == 0) noteCallback(getTimeNsForTracing());
}

void settleIfExiting(JNIEnv* env, jthread thread) {
  static std::atomic<bool> ourHasSettled{false};
  if (!ourInitLevel.isShutdown(env) || !isExitingThread(env, thread) || ourHasSettled.exchange(true)) return;
  Logger::message("The JVM exits: the agent requests no more safepoints");
  if (!ExitGate::closeAndDrain(DRAIN_LIMIT_MS)) {
    Logger::message(
        concat("warning: the agent's own requests for a safepoint still ran after ", DRAIN_LIMIT_MS, " ms"));
  }
  // After a heap dump nearly every object has a tag, and the program's collections go on.
  if (!isHeapDumpDueOnExit() && Generations::untagUnrecordedObjects()) {
    Logger::messageWithStats("The objects without a record are untagged");
  }
  awaitQuiet(thread);
}

void onVMDeath() {
  ExitGate::openOnlyToThisThread();
  reportTheWait();
}
