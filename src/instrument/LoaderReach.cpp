#include "instrument/LoaderReach.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/RLock.h"
#include "instrument/ClassDiagnostics.h"
#include "instrument/Instrumentation.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"
#include "platform/JniResources.h"
#include "platform/JvmtiUtils.h"
#include "probes/ClassRetransformation.h"

namespace {

// A class that was defined with code whose reach its loader had not yet answered.
struct ProvisionalClass {
  RString name;  // internal form
  RVectorSafe<RString> unanswered;
  int64_t elapsedNs = 0;
  bool isChanged = false;
};

// What one loader has answered. Its reference is weak, so that the loader can go; the loader's tag in
// ourJVMTI_AllocatorMethod, which keeps the class ids of class objects, is its address.
struct KnownLoader {
  jweak loader = nullptr;
  RVectorSafe<RString> reached;
  RVectorSafe<RString> unreached;
  RVector<std::unique_ptr<ProvisionalClass>> provisional;

  bool knows(const RString& name) const { return reached.contains(name) || unreached.contains(name); }
};

// Needs ourLock.
RVector<std::unique_ptr<KnownLoader>>& ourKnownLoaders = immortal<RVector<std::unique_ptr<KnownLoader>>>();
int ourLoadersAfterSweep = 0;
// Of all loaders. The preparation of every class reads it, without ourLock.
std::atomic<int> ourProvisionalCount{0};

// The loaders that this thread is asking: loading a class for the question may bring the loader's own classes to
// their preparation, whose questions would ask it again.
constexpr int MOST_NESTED_QUESTIONS = 8;
thread_local jobject tAskedLoaders[MOST_NESTED_QUESTIONS];
thread_local int tAskedCount = 0;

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
  ourKnownLoaders.removeIf([jni](const std::unique_ptr<KnownLoader>& known) {
    if (!jni->IsSameObject(known->loader, nullptr)) return false;
    ourProvisionalCount -= known->provisional.size();
    jni->DeleteWeakGlobalRef(known->loader);
    return true;
  });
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
  RVector<bool> answers;
  {
    const AskingScope asking(jni, loader);
    for (const RString& name : names) answers.push(loads(jni, loader, name));
  }
  const LockHolder lock(&ourLock);
  KnownLoader& known = findOrAdd(jni, loader);
  for (int i = 0; i < names.size(); i++) {
    const RString& name = names[i];
    if (known.knows(name)) continue;  // another thread was quicker
    (answers[i] ? known.reached : known.unreached).push(name);
    if (!answers[i]) logUnreached(jni, loader, definedClass, name);
  }
}

// Needs ourLock. Null if the class was not defined provisionally, or has been settled since.
std::unique_ptr<ProvisionalClass> takeProvisional(KnownLoader& known, const RString& name) {
  for (int i = 0; i < known.provisional.size(); i++) {
    if (known.provisional[i]->name != name) continue;
    std::unique_ptr<ProvisionalClass> taken = std::move(known.provisional[i]);
    known.provisional.removeAt(i);
    ourProvisionalCount--;
    return taken;
  }
  return nullptr;
}

// Needs ourLock. Whether the class, as it was defined, calls only what its loader has since said it reaches.
bool isReachedAsDefined(const KnownLoader& known, const ProvisionalClass& defined) {
  return !defined.isChanged ||
         std::ranges::none_of(defined.unanswered, [&](const RString& name) { return known.unreached.contains(name); });
}

}  // namespace

LoaderReach::LoaderReach(JNIEnv* jni, jobject loader, bool isRetransformation)
    : myReachesAll(loader == nullptr || jni == nullptr || !canRunJava()),
      myIsRetransformation(isRetransformation),
      myMayAsk(!myReachesAll && isRetransformation && !ourLock.isHeldByThisThread() && !jni->ExceptionCheck() &&
               !isBeingAsked(jni, loader)),
      myJni(jni),
      myLoader(loader) {}

bool LoaderReach::reaches(const RString& className) const {
  if (myReachesAll) return true;
  if (const KnownLoader* known = find(myLoader)) {
    if (known->reached.contains(className)) return true;
    if (known->unreached.contains(className)) return false;
  }
  if (!myIsRetransformation) {
    if (!myProvisional.contains(className)) myProvisional.push(className);
    return true;
  }
  if (!myMayAsk) {
    myHasGuessed = true;
  } else if (!myQuestions.contains(className)) {
    myQuestions.push(className);
  }
  return false;
}

void LoaderReach::ask(const RString& definedClass) {
  askAndRemember(myJni, myLoader, myQuestions, definedClass);
  myQuestions.clear();
  // The registry may change before the next run, but the answers come now or never.
  myMayAsk = false;
}

void LoaderReach::awaitPreparation(const RString& className, int64_t elapsedNs, bool isChanged) const {
  KnownLoader& known = findOrAdd(myJni, myLoader);
  // A class of that name which was defined before and never prepared is replaced: the JVM refuses this definition.
  takeProvisional(known, className);
  auto defined = std::make_unique<ProvisionalClass>();
  defined->name = className;
  defined->unanswered = std::move(myProvisional);
  defined->elapsedNs = elapsedNs;
  defined->isChanged = isChanged;
  known.provisional.push(std::move(defined));
  ourProvisionalCount++;
  myProvisional.clear();
}

void LoaderReach::onClassPrepare(JNIEnv* jni, jclass type) {
  if (ourProvisionalCount.load(std::memory_order_relaxed) == 0 || ourLock.isHeldByThisThread()) return;
  try {
    settle(jni, type);
  } catch (const JvmExitingException&) {
    // Not a failure of ours.
  } catch (...) {
    reportInstrumentationFailure(getClassNameJVMTI(type, "?"));
  }
}

void LoaderReach::settle(JNIEnv* jni, jclass type) {
  jobject loaderRef = nullptr;
  if (ourJVMTI == nullptr || ourJVMTI->GetClassLoader(type, &loaderRef) != JVMTI_ERROR_NONE) return;
  const LocalRef loader(jni, loaderRef);
  if (!loader || find(loader.get()) == nullptr) return;

  char* signature = nullptr;
  if (ourJVMTI->GetClassSignature(type, &signature, nullptr) != JVMTI_ERROR_NONE) return;
  const RString descriptor(signature);
  deallocate(signature);
  if (!descriptor.startsWith("L") || !descriptor.endsWith(";")) return;
  const RString name = descriptor.substring(1, descriptor.length() - 1);

  std::unique_ptr<ProvisionalClass> defined;
  {
    const LockHolder lock(&ourLock);
    defined = takeProvisional(*find(loader.get()), name);
  }
  if (!defined) return;

  const RString dottedName = name.replace('/', '.');
  bool isReached = false;
  // Where the loader cannot be asked now, the hook of the retransformation says so.
  if (!isBeingAsked(jni, loader.get())) {
    askAndRemember(jni, loader.get(), defined->unanswered, dottedName);
    const LockHolder lock(&ourLock);
    isReached = isReachedAsDefined(*find(loader.get()), *defined);
    if (isReached) countProcessedClass(dottedName, defined->elapsedNs, defined->isChanged);
  }
  // None of its code has run: it can go back to what the loader reaches. The hook counts it then.
  if (!isReached) retransformClasses(NoLock(), jni, {&type, 1}, concat("unwoven ", dottedName, ": "));
}
