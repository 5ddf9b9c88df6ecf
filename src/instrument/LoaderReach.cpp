#include "instrument/LoaderReach.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "classfile/Format.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/RLock.h"
#include "foundation/RMap.h"
#include "instrument/ClassDiagnostics.h"
#include "instrument/Instrumentation.h"
#include "options/AgentState.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"
#include "platform/JniResources.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"
#include "probes/ClassRetransformation.h"
#include "probes/Probes.h"

namespace {

// A class that its loader defined before it had answered for all that woven code would call there: it was defined
// without those calls, and waits for the answers, and for the JVM to link it.
struct DeferredClass {
  RVectorSafe<RString> unanswered;
  jweak type = nullptr;  // once the JVM has prepared the class
  // For its line in the log, should the answers leave it as it was defined.
  int64_t elapsedNs = 0;
  bool isChanged = false;
};

// What one loader has answered. Its reference is weak, so that the loader can go; the loader's tag in
// ourJVMTI_AllocatorMethod, which keeps the class ids of class objects, is its address.
struct KnownLoader {
  jweak loader = nullptr;
  // Needs ourLock.
  RVectorSafe<RString> reached;
  RVectorSafe<RString> unreached;

  // The rest needs ourDeferredLock, since the ClassPrepare event reads it without ourLock. By internal name: a loader
  // may define thousands of classes before it links the first.
  RMap<RString, std::unique_ptr<DeferredClass>> deferred;
  // The names that deferred classes wait for, with the first such class (dotted), which names the loader in the log.
  RVectorSafe<RString> questions;
  RString askedFor;
  // The deferred classes that the JVM has prepared since the thread that asks last looked.
  RVectorSafe<RString> prepared;
  // While it waits for that thread, which takes it out of the queue; it is not swept away meanwhile.
  bool isQueued = false;

  bool knows(const RString& name) const { return reached.contains(name) || unreached.contains(name); }
};

RString internalNameOf(jclass type);

// Needs ourLock.
RVector<std::unique_ptr<KnownLoader>>& ourKnownLoaders = immortal<RVector<std::unique_ptr<KnownLoader>>>();
int ourLoadersAfterSweep = 0;

// A leaf lock: nothing under it calls the JVM, or waits for another thread. It guards what KnownLoader says it does,
// and the queue of loaders that have work for the thread that asks.
std::mutex& ourDeferredLock = immortal<std::mutex>();
std::condition_variable& ourHasWork = immortal<std::condition_variable>();
RVector<KnownLoader*>& ourQueue = immortal<RVector<KnownLoader*>>();
// Of every loader: while there is none, the ClassPrepare event costs nothing.
std::atomic<int> ourDeferredCount{0};

// The threads that ask: made at VM initialization, the first started at the first question, and each further one when
// work comes while all that are started wait for a loader's answer, as for one that looks for classes across a
// network that does not answer: the loaders behind it are asked all the same. Answers take microseconds, so the
// others start only behind a slow one.
constexpr int MOST_ASKING_THREADS = 4;
std::atomic<jthread> ourAskingThreads[MOST_ASKING_THREADS];
std::atomic<int> ourStartedAskers{0};
// Whether each started thread waits for an answer.
std::atomic<bool> ourIsAsking[MOST_ASKING_THREADS];
// Of this thread among those that ask; -1 on every other thread.
thread_local int tAskerIndex = -1;

// The loaders that this thread is asking: loading a class for the question may bring a retransformation of the
// loader's own classes, whose hooks would ask it again.
constexpr int MOST_NESTED_QUESTIONS = 8;
thread_local jobject tAskedLoaders[MOST_NESTED_QUESTIONS];
thread_local int tAskedCount = 0;

// A loader may leave the thread that asks it interrupted, as one does that catches an InterruptedException and sets the
// status again: on the thread that asks, that belongs to no other question, and a loader that waits would answer it no.
void clearInterruption(JNIEnv* jni) {
  static const jclass type =
      static_cast<jclass>(notNull(jni->NewGlobalRef(LocalRef(jni, findClass(jni, "java/lang/Thread")).get())));
  static const jmethodID interrupted = notNull(jni->GetStaticMethodID(type, "interrupted", "()Z"));
  jni->CallStaticBooleanMethod(type, interrupted);
  jni->ExceptionClear();
}

bool isBeingAsked(JNIEnv* jni, jobject loader) {
  for (int i = 0; i < tAskedCount; i++) {
    if (jni->IsSameObject(tAskedLoaders[i], loader)) return true;
  }
  return tAskedCount == MOST_NESTED_QUESTIONS;
}

// Global references, for the local ones of one event are not valid in the event that the question leads to.
struct AskingScope {
  AskingScope(JNIEnv* jni, jobject loader) : myJni(jni) {
    tAskedLoaders[tAskedCount++] = notNull(jni->NewGlobalRef(loader));
  }
  ~AskingScope() { myJni->DeleteGlobalRef(tAskedLoaders[--tAskedCount]); }

  JNIEnv* const myJni;
};

bool canRunJava() {
  jvmtiPhase phase = JVMTI_PHASE_DEAD;
  return ourJVMTI != nullptr && ourJVMTI_AllocatorMethod != nullptr && ourJVMTI->GetPhase(&phase) == JVMTI_ERROR_NONE &&
         phase == JVMTI_PHASE_LIVE;
}

// Null if the loader has not been asked yet. A loader that lives keeps its record, so the answer stays valid for as
// long as the caller holds a reference to the loader.
KnownLoader* find(jobject loader) {
  jlong tag = 0;
  if (ourJVMTI_AllocatorMethod == nullptr || ourJVMTI_AllocatorMethod->GetTag(loader, &tag) != JVMTI_ERROR_NONE) {
    return nullptr;
  }
  return reinterpret_cast<KnownLoader*>(static_cast<intptr_t>(tag));
}

// Needs ourLock. Forgets the loaders that have gone, once their number has doubled since the last time.
void sweep(JNIEnv* jni) {
  if (ourKnownLoaders.size() < 2 * std::max(ourLoadersAfterSweep, 8)) return;
  RVector<jweak> released;
  ourKnownLoaders.removeIf([&](const std::unique_ptr<KnownLoader>& known) {
    if (!jni->IsSameObject(known->loader, nullptr)) return false;
    const std::lock_guard deferred(ourDeferredLock);
    if (known->isQueued) return false;
    released.push(known->loader);
    for (const auto& [name, waiting] : known->deferred) {
      if (waiting->type != nullptr) released.push(waiting->type);
    }
    ourDeferredCount -= known->deferred.size();
    return true;
  });
  for (const jweak reference : released) jni->DeleteWeakGlobalRef(reference);
  ourLoadersAfterSweep = ourKnownLoaders.size();
}

// Needs ourLock.
KnownLoader& findOrAdd(JNIEnv* jni, jobject loader) {
  if (KnownLoader* known = find(loader)) return *known;
  sweep(jni);
  auto known = std::make_unique<KnownLoader>();
  known->loader = notNull(jni->NewWeakGlobalRef(loader));
  CHECK_JVMTI(ourJVMTI_AllocatorMethod->SetTag(loader, static_cast<jlong>(reinterpret_cast<intptr_t>(known.get()))));
  return *ourKnownLoaders.push(std::move(known));
}

jmethodID forNameMethod(JNIEnv* jni, jclass type) {
  jmethodID method =
      jni->GetStaticMethodID(type, "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
  assertJNI(jni);
  return notNull(method);
}

// As the JVM resolves a name in a class of the loader, which then counts as a loader of that name. The agent's
// Callback counts only if it is the one with the natives, in the boot loader.
bool loads(JNIEnv* jni, jobject loader, const RString& className) {
  static const jclass type =
      static_cast<jclass>(notNull(jni->NewGlobalRef(LocalRef(jni, findClass(jni, "java/lang/Class")).get())));
  static const jmethodID forName = forNameMethod(jni, type);
  const LocalRef name(jni, newStringUTF(jni, className.replace('/', '.')));
  const LocalRef found(jni,
                       static_cast<jclass>(jni->CallStaticObjectMethod(type, forName, name.get(), JNI_FALSE, loader)));
  if (jni->ExceptionCheck()) {
    jni->ExceptionClear();
    return false;
  }
  if (!found || className != LoaderReach::CALLBACK_CLASS) return found.get() != nullptr;
  jobject definer = nullptr;
  const jvmtiError error = ourJVMTI->GetClassLoader(found.get(), &definer);
  const LocalRef definerRef(jni, definer);
  return error == JVMTI_ERROR_NONE && definer == nullptr;
}

void logUnreached(JNIEnv* jni, jobject loader, const RString& definedClass, const RString& className) {
  const LocalRef type(jni, jni->GetObjectClass(loader));
  const char* const remedy =
      className.startsWith("com/quorvex/")
          ? "let it delegate com.quorvex.* to the boot loader (in OSGi: "
            "org.osgi.framework.bootdelegation=com.quorvex.*)"
          : "let it delegate that package to a loader that has the class, such as the boot loader for a probe that is "
            "registered with define (in OSGi: org.osgi.framework.bootdelegation)";
  Logger::message(concat("warning: the class loader ", getClassNameJVMTI(type.get(), "?"), " of ", definedClass,
                         " cannot load ", className.replace('/', '.'),
                         ", so no code that calls it is woven into the classes that it defines; to change that, ",
                         remedy));
}

// Asks the loader those of the names that it has not answered yet, without ourLock, and keeps the answers.
// `definedClass` (dotted) names the loader in the log.
void askAndRemember(JNIEnv* jni, jobject loader, const RVectorSafe<RString>& names, const RString& definedClass) {
  RVectorSafe<RString> unanswered;
  {
    const LockHolder lock(&ourLock);
    const KnownLoader* known = find(loader);
    for (const RString& name : names) {
      if ((known == nullptr || !known->knows(name)) && !unanswered.contains(name)) unanswered.push(name);
    }
  }
  if (unanswered.isEmpty()) return;
  RVector<bool> answers;
  {
    const AskingScope asking(jni, loader);
    if (tAskerIndex >= 0) ourIsAsking[tAskerIndex] = true;
    for (const RString& name : unanswered) {
      if (tAskerIndex >= 0) clearInterruption(jni);
      answers.push(loads(jni, loader, name));
    }
    if (tAskerIndex >= 0) ourIsAsking[tAskerIndex] = false;
  }
  const LockHolder lock(&ourLock);
  KnownLoader& known = findOrAdd(jni, loader);
  for (int i = 0; i < unanswered.size(); i++) {
    const RString& name = unanswered[i];
    if (known.knows(name)) continue;  // another thread was quicker
    (answers[i] ? known.reached : known.unreached).push(name);
    if (!answers[i]) logUnreached(jni, loader, definedClass, name);
  }
}

// A loader whose class keeps ClassLoader's own loadClass, as URLClassLoader and the loaders that only find classes do,
// asks its parent first, and the JVM resolves a name through loadClass(String): where the parent reaches the class, so
// does the loader, unless it has a class of that name already. So many a new loader has its answer without running
// any of its code, from what the JVM holds. Needs ourLock; `depth` counts the parents on the way. A no is never
// inferred: the loader may find the class itself.
constexpr int MOST_INFERRED_PARENTS = 8;

bool keepsOwnLoadClass(JNIEnv* jni, jobject loader) {
  static const jclass base =
      static_cast<jclass>(notNull(jni->NewGlobalRef(LocalRef(jni, findClass(jni, "java/lang/ClassLoader")).get())));
  const LocalRef type(jni, jni->GetObjectClass(loader));
  for (const char* signature : {"(Ljava/lang/String;)Ljava/lang/Class;", "(Ljava/lang/String;Z)Ljava/lang/Class;"}) {
    const jmethodID method = jni->GetMethodID(type.get(), "loadClass", signature);
    if (method == nullptr) {
      jni->ExceptionClear();
      return false;
    }
    jclass declaring = nullptr;
    if (ourJVMTI->GetMethodDeclaringClass(method, &declaring) != JVMTI_ERROR_NONE) return false;
    const LocalRef declaringRef(jni, declaring);
    if (!jni->IsSameObject(declaring, base)) return false;
  }
  return true;
}

// As the loader's field has it, without running its getParent().
LocalRef<jobject> parentOf(JNIEnv* jni, jobject loader) {
  static const jfieldID parentField = [jni] {
    const LocalRef base(jni, findClass(jni, "java/lang/ClassLoader"));
    const jfieldID field = jni->GetFieldID(base.get(), "parent", "Ljava/lang/ClassLoader;");
    assertJNI(jni);
    return notNull(field);
  }();
  return LocalRef<jobject>(jni, jni->GetObjectField(loader, parentField));
}

// Without ourLock: the JVM lists a loader's classes under a lock of its own, which a thread that makes an array class
// holds while it reports the allocation of its mirror, and the agent's handler of that waits for ourLock.
bool hasClassNamed(JNIEnv* jni, jobject loader, const RString& className) {
  R_ASSERT(!ourLock.isHeldByThisThread());
  JvmtiReferences<jclass> classes(jni);
  if (classes.fill([&](jint* count, jclass** out) { return ourJVMTI->GetClassLoaderClasses(loader, count, out); }) !=
      JVMTI_ERROR_NONE) {
    return true;
  }
  for (const jclass type : classes) {
    if (internalNameOf(type) == className) return true;
  }
  return false;
}

// Whether the loader reaches the class through its parents, as far as what the JVM holds tells, unless one of the
// loaders on the way has a class of that name itself: those are added to `mayHaveOwn`, as local references, and are to
// be looked at with hasClassNamed() once ourLock is free.
bool reachesThroughParent(JNIEnv* jni, jobject loader, const RString& className, int depth,
                          RVector<jobject>& mayHaveOwn) {
  if (depth == MOST_INFERRED_PARENTS || jni->ExceptionCheck() || !keepsOwnLoadClass(jni, loader)) return false;
  mayHaveOwn.push(jni->NewLocalRef(loader));
  const LocalRef parent = parentOf(jni, loader);
  // The boot loader has the agent's classes, and those of probes registered with define, which are asked for.
  if (!parent) return className == LoaderReach::CALLBACK_CLASS;
  if (const KnownLoader* known = find(parent.get())) {
    if (known->reached.contains(className)) return true;
    if (known->unreached.contains(className)) return false;
  }
  return reachesThroughParent(jni, parent.get(), className, depth + 1, mayHaveOwn);
}

void deleteLocalRefs(JNIEnv* jni, RVector<jobject>& references) {
  for (const jobject reference : references) jni->DeleteLocalRef(reference);
  references.clear();
}

// Asking a loader runs its code, and that of the parents it consults, on a thread of the agent's, beside the program's
// threads. A loader that is registered as parallel-capable has said that loading through it on several threads at once
// is safe. One that is not holds its own lock while it loads a class, and its code may then wait for a lock of the
// program: a program whose one thread takes that lock before it loads through the loader never meets that order the
// other way, but would wait for the thread that asks for ever. So a loader is asked only where it and every parent on
// the way to the boot loader are parallel-capable, and none of them declares its loadClass or findClass synchronized,
// which locks the loader all the same; a parent that has said yes still runs its code when the loader is asked.
// Otherwise the loader's classes are not woven with what it would have been asked for. Needs ourLock; runs no Java
// code.
constexpr int MOST_ASKED_PARENTS = 64;

// Whether none of the class's methods that load is synchronized, which locks the loader.
bool locksNothingToLoad(JNIEnv* jni, jclass type) {
  const std::pair<const char*, const char*> loading[] = {
      {"loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"},
      {"loadClass", "(Ljava/lang/String;Z)Ljava/lang/Class;"},
      {"findClass", "(Ljava/lang/String;)Ljava/lang/Class;"},
  };
  for (const auto& [name, signature] : loading) {
    const jmethodID method = jni->GetMethodID(type, name, signature);
    jint modifiers = 0;
    if (method == nullptr || ourJVMTI->GetMethodModifiers(method, &modifiers) != JVMTI_ERROR_NONE) {
      jni->ExceptionClear();
      return false;
    }
    if ((modifiers & ACC_SYNCHRONIZED) != 0) return false;
  }
  return true;
}

bool isParallelCapable(JNIEnv* jni, jobject loader) {
  static const jfieldID lockMap = [jni] {
    const LocalRef base(jni, findClass(jni, "java/lang/ClassLoader"));
    const jfieldID field = jni->GetFieldID(base.get(), "parallelLockMap", "Ljava/util/concurrent/ConcurrentHashMap;");
    // A JDK without it: a loader is taken to be one that loads a class at a time.
    if (field == nullptr) jni->ExceptionClear();
    return field;
  }();
  if (lockMap == nullptr || !LocalRef(jni, jni->GetObjectField(loader, lockMap))) return false;
  const LocalRef type(jni, jni->GetObjectClass(loader));
  // The method table belongs to the class, and the same few classes of loader come again and again.
  struct Verdict {
    jweak type;
    bool isUnlocked;
  };
  static RVector<Verdict>& verdicts = immortal<RVector<Verdict>>();
  for (const Verdict& verdict : verdicts) {
    if (jni->IsSameObject(verdict.type, type.get())) return verdict.isUnlocked;
  }
  const bool isUnlocked = locksNothingToLoad(jni, type.get());
  constexpr int MOST_REMEMBERED_CLASSES = 64;
  if (verdicts.size() < MOST_REMEMBERED_CLASSES)
    verdicts.push({notNull(jni->NewWeakGlobalRef(type.get())), isUnlocked});
  return isUnlocked;
}

// The first loader on the way from this one to the boot loader that may not run beside the program's threads, or null
// where there is none. `isTooDeep` tells a chain that is too long to follow.
LocalRef<jobject> unaskable(JNIEnv* jni, jobject loader, bool* isTooDeep) {
  LocalRef<jobject> current(jni, jni->NewLocalRef(loader));
  for (int depth = 0; current; depth++) {
    *isTooDeep = depth == MOST_ASKED_PARENTS;
    if (*isTooDeep || !isParallelCapable(jni, current.get())) return current;
    current = parentOf(jni, current.get());
  }
  return current;
}

// Once for each class of loader that is to blame.
void logUnasked(JNIEnv* jni, jobject culprit, bool isTooDeep, const RString& definedClass, const RString& className) {
  static RVectorSafe<RString>& told = immortal<RVectorSafe<RString>>();
  const LocalRef type(jni, jni->GetObjectClass(culprit));
  const RString culpritClass = getClassNameJVMTI(type.get(), "?");
  if (told.contains(culpritClass)) return;
  told.push(culpritClass);
  const RString reason = isTooDeep ? concat("has more than ", MOST_ASKED_PARENTS, " parents")
                                   : concat("is not parallel-capable, or has a synchronized loadClass or findClass");
  Logger::message(
      concat("warning: the class loader ", culpritClass, ", a loader of ", definedClass, " or a parent of its loader, ",
             reason, ", so neither it nor a loader under it is asked whether it can load ", className.replace('/', '.'),
             " (the question could wait for ever for a thread of the program), and no code that calls "
             "such a class is woven into the classes that they define; to change that, register the "
             "loaders as parallel-capable"));
}

// Needs ourDeferredLock.
void enqueue(KnownLoader& known) {
  if (known.isQueued) return;
  known.isQueued = true;
  ourQueue.push(&known);
  ourHasWork.notify_one();
}

// Needs ourLock.
bool reachesAny(const KnownLoader& known, const DeferredClass& waiting) {
  return std::ranges::any_of(waiting.unanswered, [&](const RString& name) { return known.reached.contains(name); });
}

// Needs ourLock.
bool isAnswered(const KnownLoader& known, const DeferredClass& waiting) {
  return std::ranges::all_of(waiting.unanswered, [&](const RString& name) { return known.knows(name); });
}

// What a loader's answers do to its prepared classes that waited for them.
struct AnsweredClasses {
  RVector<jweak> changed;  // a yes may change them
  // Only a no met them: they stay as they were defined, and have their line in the log now.
  RVectorSafe<std::pair<RString, std::unique_ptr<DeferredClass>>> unchanged;
};

// Needs ourLock. Takes the loader's prepared classes whose questions are answered out of those that wait.
AnsweredClasses takeAnswered(KnownLoader& known) {
  AnsweredClasses answered;
  const std::lock_guard deferred(ourDeferredLock);
  RVectorSafe<RString> waitingStill;
  for (const RString& name : known.prepared) {
    std::unique_ptr<DeferredClass>* found = known.deferred.find(name);
    if (found == nullptr) continue;
    if (!isAnswered(known, **found)) {
      waitingStill.push(name);
      continue;
    }
    std::unique_ptr<DeferredClass> waiting = known.deferred.remove(name);
    ourDeferredCount--;
    if (reachesAny(known, *waiting)) {
      answered.changed.push(waiting->type);
    } else {
      answered.unchanged.push({name, std::move(waiting)});
    }
  }
  known.prepared = std::move(waitingStill);
  return answered;
}

// On the thread that asks, without a lock: asks the loader what its deferred classes wait for, and adds those of them
// that the JVM has linked and that may now call something to `reached`.
void answer(JNIEnv* jni, KnownLoader& known, GlobalClasses& reached) {
  const LocalFrame frame(jni);
  const LocalRef loader(jni, jni->NewLocalRef(known.loader));
  RVectorSafe<RString> questions;
  RString askedFor;
  {
    const std::lock_guard deferred(ourDeferredLock);
    std::swap(questions, known.questions);
    askedFor = known.askedFor;
    // Its classes have gone with it, and the sweep takes what is left.
    if (!loader) known.prepared.clear();
  }
  if (!loader) return;
  askAndRemember(jni, loader.get(), questions, askedFor);

  AnsweredClasses answered;
  {
    const LockHolder lock(&ourLock);
    answered = takeAnswered(known);
    for (const auto& [name, waiting] : answered.unchanged) {
      countProcessedClass(name.replace('/', '.'), waiting->elapsedNs, waiting->isChanged);
    }
  }
  for (const auto& [name, waiting] : answered.unchanged) jni->DeleteWeakGlobalRef(waiting->type);
  for (const jweak type : answered.changed) {
    const LocalRef live(jni, static_cast<jclass>(jni->NewLocalRef(type)));
    if (live && isModifiableClass(live.get())) reached.push(live.get());
    jni->DeleteWeakGlobalRef(type);
  }
}

// Needs ourDeferredLock. Lets the loaders be queued again, and queues those that got work meanwhile.
void release(const RVector<KnownLoader*>& loaders) {
  for (KnownLoader* known : loaders) {
    known->isQueued = false;
    if (!known->questions.isEmpty() || !known->prepared.isEmpty()) enqueue(*known);
  }
}

// A retransformation costs the program two safepoints, whatever the number of classes (the second makes the ids of
// the running methods, see RedefinitionScope). So the classes of loaders that come one after another, as plug-ins
// do, are retransformed together, and a lone loader at once: 30 new loaders with 20 classes each cost 1.4 times as
// much without this, and 1.05 times with it, as when the class-load hook asked the loaders itself.
constexpr auto SHORTEST_BATCH_INTERVAL = std::chrono::milliseconds(30);

// Takes all loaders with work at once, until the JVM dies, and retransforms their classes together. A loader stays
// queued while its work is done, so that the sweep keeps it. A failure leaves the classes of that work as they were
// defined, as in the class-load hook.
void JNICALL questions_thread_entry(jvmtiEnv*, JNIEnv* jni, void* index) {
  guardedOrAbort([jni, index] {
    tAskerIndex = static_cast<int>(reinterpret_cast<intptr_t>(index));
    auto last = std::chrono::steady_clock::time_point();
    while (!ourVMDeathCalled) {
      RVector<KnownLoader*> loaders;
      {
        std::unique_lock deferred(ourDeferredLock);
        ourHasWork.wait(deferred, [] { return !ourQueue.isEmpty(); });
      }
      std::this_thread::sleep_until(last + SHORTEST_BATCH_INTERVAL);
      {
        std::unique_lock deferred(ourDeferredLock);
        std::swap(loaders, ourQueue);
      }
      try {
        GlobalClasses reached(jni);
        // One loader's failure leaves the others' classes to be woven.
        for (KnownLoader* known : loaders) {
          try {
            answer(jni, *known, reached);
          } catch (const JvmExitingException&) {
            throw;
          } catch (...) {
            reportInstrumentationFailure(known->askedFor);
          }
        }
        if (!reached.isEmpty()) {
          retransformClasses(NoLock(), jni, reached.all(), "Class retransform failed: loaders answered ");
        }
      } catch (const JvmExitingException&) {
        return;
      } catch (...) {
        reportInstrumentationFailure("the classes of loaders that have answered");
      }
      last = std::chrono::steady_clock::now();
      const std::lock_guard deferred(ourDeferredLock);
      release(loaders);
    }
  });
}

RString internalNameOf(jclass type) {
  char* signature = nullptr;
  if (ourJVMTI->GetClassSignature(type, &signature, nullptr) != JVMTI_ERROR_NONE) return {};
  const RString descriptor(signature);
  deallocate(signature);
  if (!descriptor.startsWith("L") || !descriptor.endsWith(";")) return {};
  return descriptor.substring(1, descriptor.length() - 1);
}

}  // namespace

LoaderReach::LoaderReach(JNIEnv* jni, jobject loader, jclass classBeingRedefined)
    : myReachesAll(loader == nullptr || jni == nullptr || !canRunJava()),
      myMayAsk(!myReachesAll && classBeingRedefined != nullptr && !ourLock.isHeldByThisThread() &&
               !jni->ExceptionCheck() && !isBeingAsked(jni, loader)),
      myMayLookAtClasses(!myReachesAll && !ourLock.isHeldByThisThread() && !jni->ExceptionCheck()),
      myJni(jni),
      myLoader(loader),
      myClassBeingRedefined(classBeingRedefined) {}

LoaderReach::~LoaderReach() {
  for (auto& lookup : myLookups) deleteLocalRefs(myJni, lookup.second);
}

bool LoaderReach::reaches(const RString& className) const {
  if (myReachesAll) return true;
  if (const KnownLoader* known = find(myLoader)) {
    if (known->reached.contains(className)) return true;
    if (known->unreached.contains(className)) return false;
  }
  RVector<jobject> mayHaveOwn;
  const bool isInferred = reachesThroughParent(myJni, myLoader, className, 0, mayHaveOwn);
  if (isInferred && myMayLookAtClasses) {
    // Looked at outside ourLock, and the transformation runs once more.
    if (std::ranges::none_of(myLookups, [&](const auto& lookup) { return lookup.first == className; })) {
      myLookups.push({className, std::move(mayHaveOwn)});
    }
    deleteLocalRefs(myJni, mayHaveOwn);
    return false;
  }
  deleteLocalRefs(myJni, mayHaveOwn);
  bool isTooDeep = false;
  if (const LocalRef culprit = unaskable(myJni, myLoader, &isTooDeep)) {
    findOrAdd(myJni, myLoader).unreached.push(className);
    if (myUnasked.isEmpty()) myUnasked.push(className);
    return false;
  }
  if (!myQuestions.contains(className)) myQuestions.push(className);
  return false;
}

void LoaderReach::ask(const RString& definedClass) {
  RVectorSafe<RString> inferred;
  for (auto& lookup : myLookups) {
    const RString& name = lookup.first;
    if (std::ranges::none_of(lookup.second, [&](jobject each) { return hasClassNamed(myJni, each, name); })) {
      inferred.push(name);
    }
    deleteLocalRefs(myJni, lookup.second);
  }
  myLookups.clear();
  myMayLookAtClasses = false;
  if (!inferred.isEmpty()) {
    const LockHolder lock(&ourLock);
    KnownLoader& known = findOrAdd(myJni, myLoader);
    for (const RString& name : inferred) {
      if (!known.knows(name)) known.reached.push(name);
    }
  }
  if (myMayAsk) askAndRemember(myJni, myLoader, myQuestions, definedClass);
  myQuestions.clear();
  // The registry may change before the next run, but the answers come now or never.
  myMayAsk = false;
}

bool LoaderReach::finish(const RString& className, int64_t elapsedNs, bool isChanged) const {
  if (myReachesAll) return false;
  if (!myUnasked.isEmpty()) {
    bool isTooDeep = false;
    const LocalRef culprit = unaskable(myJni, myLoader, &isTooDeep);
    if (culprit) logUnasked(myJni, culprit.get(), isTooDeep, className.replace('/', '.'), myUnasked[0]);
    myUnasked.clear();
  }
  KnownLoader* const found = find(myLoader);
  RVectorSafe<RString> unanswered;
  for (const RString& name : myQuestions) {
    if (found == nullptr || !found->knows(name)) unanswered.push(name);
  }
  myQuestions.clear();
  const bool isDeferred = !unanswered.isEmpty();
  if (!isDeferred && found == nullptr) return false;
  KnownLoader& known = isDeferred ? findOrAdd(myJni, myLoader) : *found;
  // A retransformed class is linked already; a defined one waits for its ClassPrepare event.
  const jweak type =
      isDeferred && myClassBeingRedefined != nullptr ? myJni->NewWeakGlobalRef(myClassBeingRedefined) : nullptr;
  std::unique_ptr<DeferredClass> earlier;
  {
    const std::lock_guard deferred(ourDeferredLock);
    // A loader that defines a class again while the JVM has linked the first, as code generators that race each other
    // do, is refused (duplicate class definition): the one that exists still waits.
    const std::unique_ptr<DeferredClass>* existing = known.deferred.find(className);
    if (existing != nullptr && (*existing)->type != nullptr && myClassBeingRedefined == nullptr) return isDeferred;
    // A class that waited and is retransformed meanwhile, or defined again after the JVM refused it.
    earlier = known.deferred.remove(className);
    if (earlier) ourDeferredCount--;
    if (isDeferred) {
      for (const RString& name : unanswered) {
        if (!known.questions.contains(name)) known.questions.push(name);
      }
      if (known.askedFor.isEmpty()) known.askedFor = className.replace('/', '.');
      auto waiting = std::make_unique<DeferredClass>();
      waiting->unanswered = std::move(unanswered);
      waiting->type = type;
      waiting->elapsedNs = elapsedNs;
      waiting->isChanged = isChanged;
      known.deferred.put(className, std::move(waiting));
      ourDeferredCount++;
      if (type != nullptr) known.prepared.push(className);
      enqueue(known);
    }
  }
  if (earlier && earlier->type != nullptr) myJni->DeleteWeakGlobalRef(earlier->type);
  return isDeferred;
}

// Whether every thread that is started waits for an answer, and there is room for another.
bool mustStartAnotherAsker(int started) {
  if (started == MOST_ASKING_THREADS) return false;
  for (int i = 0; i < started; i++) {
    if (!ourIsAsking[i].load()) return false;
  }
  return true;
}

void LoaderReach::wakeQuestions() {
  int started = ourStartedAskers.load(std::memory_order_acquire);
  if (started == MOST_ASKING_THREADS || ourAskingThreads[started].load() == nullptr) return;
  {
    const std::lock_guard deferred(ourDeferredLock);
    if (ourQueue.isEmpty()) return;
  }
  // Before VM initialization the queue waits for prepareQuestions.
  if (!mustStartAnotherAsker(started) || !ourStartedAskers.compare_exchange_strong(started, started + 1)) return;
  if (ourJVMTI->RunAgentThread(ourAskingThreads[started].load(), questions_thread_entry,
                               reinterpret_cast<void*>(static_cast<intptr_t>(started)),
                               JVMTI_THREAD_NORM_PRIORITY) != JVMTI_ERROR_NONE) {
    Logger::message("warning: a thread that asks class loaders what they reach did not start");
  }
}

void LoaderReach::onClassPrepare(JNIEnv* jni, jclass type) {
  if (ourDeferredCount.load(std::memory_order_relaxed) == 0 || ourJVMTI_AllocatorMethod == nullptr) return;
  jobject loaderRef = nullptr;
  if (ourJVMTI->GetClassLoader(type, &loaderRef) != JVMTI_ERROR_NONE) return;
  const LocalRef loader(jni, loaderRef);
  KnownLoader* const known = loader ? find(loader.get()) : nullptr;
  if (known == nullptr) return;
  {
    const std::lock_guard deferred(ourDeferredLock);
    if (known->deferred.isEmpty()) return;
  }
  const RString name = internalNameOf(type);
  const jweak reference = jni->NewWeakGlobalRef(type);
  if (reference == nullptr) return;
  bool isTaken = false;
  {
    const std::lock_guard deferred(ourDeferredLock);
    std::unique_ptr<DeferredClass>* waiting = known->deferred.find(name);
    // The loader may only have initiated a class of that name.
    if (waiting != nullptr && (*waiting)->type == nullptr) {
      (*waiting)->type = reference;
      known->prepared.push(name);
      enqueue(*known);
      isTaken = true;
    }
  }
  if (!isTaken) return jni->DeleteWeakGlobalRef(reference);
  wakeQuestions();
}

void LoaderReach::askSystemLoader(JNIEnv* jni) {
  if (!canRunJava() || ourLock.isHeldByThisThread()) return;
  RVectorSafe<RString> names;
  {
    const LockHolder lock(&ourLock);
    for (const auto& probe : Probes::ourProbeDescriptors) {
      if (probe->patternCount() > 0 && !names.contains(probe->probeClassName)) names.push(probe->probeClassName);
    }
    // Tracing calls it, and so does a probe that times its methods.
    if (canInstrument() || !names.isEmpty()) names.push(CALLBACK_CLASS);
  }
  if (names.isEmpty()) return;
  const LocalFrame frame(jni);
  const LocalRef type(jni, findClass(jni, "java/lang/ClassLoader"));
  jmethodID systemLoader = jni->GetStaticMethodID(type.get(), "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  assertJNI(jni);
  const LocalRef loader(jni, jni->CallStaticObjectMethod(type.get(), notNull(systemLoader)));
  if (jni->ExceptionCheck() || !loader || isBeingAsked(jni, loader.get())) return jni->ExceptionClear();
  askAndRemember(jni, loader.get(), names, "the program's classes");
}

void LoaderReach::prepareQuestions(JNIEnv* jni, const std::function<jthread(const char*)>& makeThread) {
  if (ourAskingThreads[0].load() != nullptr) return;
  for (int i = 0; i < MOST_ASKING_THREADS; i++) {
    const RString name = i == 0 ? RString("ZFXAgent-LoaderQuestions") : concat("ZFXAgent-LoaderQuestions-", i + 1);
    const LocalRef thread(jni, makeThread(name.c_str()));
    ourAskingThreads[i] = static_cast<jthread>(notNull(jni->NewGlobalRef(thread.get())));
  }
  wakeQuestions();
}
