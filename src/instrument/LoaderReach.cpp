#include "instrument/LoaderReach.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/RLock.h"
#include "foundation/RMap.h"
#include "foundation/RStringSet.h"
#include "instrument/ClassDiagnostics.h"
#include "instrument/Instrumentation.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"
#include "platform/JniResources.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"
#include "probes/ClassRetransformation.h"

namespace {

// A class that was given code whose reach its loader had not yet answered, and the guard that settles it.
struct ProvisionalClass {
  RVectorSafe<RString> unanswered;
  int64_t elapsedNs = 0;
  bool isChanged = false;
  // While a thread that settles another class of the loader retransforms this one too.
  bool isBeingUnwoven = false;
};

// What one loader has answered. Its reference is weak, so that the loader can go; the loader's tag in
// ourJVMTI_AllocatorMethod, which keeps the class ids of class objects, is its address.
struct KnownLoader {
  jweak loader = nullptr;
  RVectorSafe<RString> reached;
  RVectorSafe<RString> unreached;
  // By internal name: a loader may define thousands of classes before it initializes the first.
  RMap<RString, std::unique_ptr<ProvisionalClass>> provisional;
  // The provisional classes that were given a static initializer, which they keep.
  RStringSet createdInitializers;

  bool knows(const RString& name) const { return reached.contains(name) || unreached.contains(name); }
};

// Needs ourLock.
RVector<std::unique_ptr<KnownLoader>>& ourKnownLoaders = immortal<RVector<std::unique_ptr<KnownLoader>>>();
int ourLoadersAfterSweep = 0;

// The loaders that this thread is asking: loading a class for the question may bring the loader's own classes to
// their initialization, whose guards would ask it again.
constexpr int MOST_NESTED_QUESTIONS = 8;
// The local references that a walk over a loader's classes makes beside those of the classes, one at a time.
constexpr int SPARE_LOCAL_REFERENCES = 16;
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

// Asks the loader those of the names that it has not answered yet, without ourLock, and keeps the answers. A
// loader that defines many classes before it initializes one is asked once, not once for each.
// `definedClass` (dotted) names the loader in the log. Whether the loader said no to a name for the first time.
bool askAndRemember(JNIEnv* jni, jobject loader, const RVectorSafe<RString>& names, const RString& definedClass) {
  RVectorSafe<RString> unanswered;
  {
    const LockHolder lock(&ourLock);
    const KnownLoader* known = find(loader);
    for (const RString& name : names) {
      if (known == nullptr || !known->knows(name)) unanswered.push(name);
    }
  }
  if (unanswered.isEmpty()) return false;
  RVector<bool> answers;
  {
    const AskingScope asking(jni, loader);
    for (const RString& name : unanswered) answers.push(loads(jni, loader, name));
  }
  const LockHolder lock(&ourLock);
  KnownLoader& known = findOrAdd(jni, loader);
  bool isRefused = false;
  for (int i = 0; i < unanswered.size(); i++) {
    const RString& name = unanswered[i];
    if (known.knows(name)) continue;  // another thread was quicker
    (answers[i] ? known.reached : known.unreached).push(name);
    if (!answers[i]) logUnreached(jni, loader, definedClass, name);
    isRefused |= !answers[i];
  }
  return isRefused;
}

// Needs ourLock. Null if the class was not defined provisionally, or has been settled since.
std::unique_ptr<ProvisionalClass> takeProvisional(KnownLoader& known, const RString& name) {
  return known.provisional.remove(name);
}

// Without ourLock. Until another thread has retransformed the class, whose code must not run before.
void awaitUnweaving(jobject loader, const RString& name) {
  for (;;) {
    {
      const LockHolder lock(&ourLock);
      const KnownLoader* known = find(loader);
      const std::unique_ptr<ProvisionalClass>* defined = known == nullptr ? nullptr : known->provisional.find(name);
      if (defined == nullptr || !(*defined)->isBeingUnwoven) return;
    }
    std::this_thread::yield();
  }
}

// Needs ourLock. Whether the class, as it was defined, calls only what its loader has since said it reaches.
bool isReachedAsDefined(const KnownLoader& known, const ProvisionalClass& defined) {
  return std::ranges::none_of(defined.unanswered, [&](const RString& name) { return !known.reached.contains(name); });
}

// Needs ourLock.
bool isUnreachedBy(const KnownLoader& known, const ProvisionalClass& defined) {
  return std::ranges::any_of(defined.unanswered, [&](const RString& name) { return known.unreached.contains(name); });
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

LoaderReach::LoaderReach(JNIEnv* jni, jobject loader, bool isRetransformation)
    : myReachesAll(loader == nullptr || jni == nullptr || !canRunJava()),
      myIsRetransformation(isRetransformation),
      myMayAsk(!myReachesAll && isRetransformation && !ourLock.isHeldByThisThread() && !jni->ExceptionCheck() &&
               !isBeingAsked(jni, loader)),
      myJni(jni),
      myLoader(loader) {}

void LoaderReach::setClass(const RString& className) {
  myClassName = className;
  // The JVM resolves the names in reflection's generated accessors through the parent of their loader, which does
  // not find the accessor itself: the guard cannot settle them.
  myMayBeGuarded =
      !className.startsWith("jdk/internal/reflect/Generated") && !className.startsWith("sun/reflect/Generated");
  const KnownLoader* known = myReachesAll || !myIsRetransformation ? nullptr : find(myLoader);
  const std::unique_ptr<ProvisionalClass>* defined = known == nullptr ? nullptr : known->provisional.find(className);
  // One that another class's settling unweaves keeps its record until it is retransformed.
  myStaysProvisional = defined != nullptr && !(*defined)->isBeingUnwoven;
}

bool LoaderReach::reaches(const RString& className) const {
  if (myReachesAll) return true;
  if (const KnownLoader* known = find(myLoader)) {
    if (known->reached.contains(className)) return true;
    if (known->unreached.contains(className)) return false;
  }
  if (!myIsRetransformation && !myMayBeGuarded) return false;
  if (!myIsRetransformation || myStaysProvisional) {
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

bool LoaderReach::mayCallDirectly() const {
  if (myReachesAll || myProvisional.contains(CALLBACK_CLASS)) return true;
  const KnownLoader* known = find(myLoader);
  return known != nullptr && known->reached.contains(CALLBACK_CLASS);
}

bool LoaderReach::hasCreatedInitializer() const {
  const KnownLoader* known = myReachesAll ? nullptr : find(myLoader);
  return known != nullptr && known->createdInitializers.contains(myClassName);
}

bool LoaderReach::awaitInitialization(int64_t elapsedNs, bool isChanged, bool isGuarded,
                                      bool hasCreatedInitializer) const {
  if (myReachesAll) return false;
  if (!isGuarded) {
    // A retransformation that has left nothing provisional: the class is settled as it is now.
    if (KnownLoader* known = myStaysProvisional ? find(myLoader) : nullptr) takeProvisional(*known, myClassName);
    myProvisional.clear();
    return false;
  }
  KnownLoader& known = findOrAdd(myJni, myLoader);
  if (hasCreatedInitializer) known.createdInitializers.add(myClassName);
  auto defined = std::make_unique<ProvisionalClass>();
  defined->unanswered = std::move(myProvisional);
  defined->elapsedNs = elapsedNs;
  defined->isChanged = isChanged;
  // A class of that name which was defined before and never initialized is replaced: the JVM refuses this definition.
  known.provisional.put(myClassName, std::move(defined));
  myProvisional.clear();
  return true;
}

void LoaderReach::settleWovenClass(JNIEnv* jni, jclass type) {
  if (type == nullptr || ourLock.isHeldByThisThread()) return;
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
  const RString name = internalNameOf(type);
  std::unique_ptr<ProvisionalClass> defined;
  {
    const LockHolder lock(&ourLock);
    KnownLoader& known = *find(loader.get());
    const std::unique_ptr<ProvisionalClass>* waiting = known.provisional.find(name);
    if (waiting == nullptr) return;
    if (!(*waiting)->isBeingUnwoven) defined = takeProvisional(known, name);
  }
  if (!defined) return awaitUnweaving(loader.get(), name);

  const RString dottedName = name.replace('/', '.');
  bool isReached = false;
  bool isRefused = false;
  // Where the loader cannot be asked now, the hook of the retransformation says so.
  if (!isBeingAsked(jni, loader.get())) {
    isRefused = askAndRemember(jni, loader.get(), defined->unanswered, dottedName);
    const LockHolder lock(&ourLock);
    isReached = isReachedAsDefined(*find(loader.get()), *defined);
    if (isReached) countProcessedClass(dottedName, defined->elapsedNs, defined->isChanged);
  }
  // None of its code has run but the guard, and the rest of its initializer is bare: it can go back to what the
  // loader reaches. The hook counts it then.
  RVector<jclass> unwoven;
  if (!isReached) unwoven.push(type);
  // So can the loader's other provisional classes that call what it has refused: the initializer of a superclass
  // or of an interface runs before the class's own, and may call into it.
  JvmtiReferences<jclass> others(jni);
  RVector<RString> otherNames;
  if (isRefused) findRefusedClasses(jni, loader.get(), type, others, unwoven, otherNames);
  if (!unwoven.isEmpty()) retransformClasses(NoLock(), jni, {unwoven.begin(), unwoven.end()}, "unwoven: ");
  if (otherNames.isEmpty()) return;
  const LockHolder lock(&ourLock);
  for (const RString& other : otherNames) takeProvisional(*find(loader.get()), other);
}

void LoaderReach::findRefusedClasses(JNIEnv* jni, jobject loader, jclass settled, JvmtiReferences<jclass>& classes,
                                     RVector<jclass>& refused, RVector<RString>& refusedNames) {
  {
    const LockHolder lock(&ourLock);
    if (find(loader)->provisional.isEmpty()) return;
  }
  if (classes.fill([&](jint* count, jclass** out) { return ourJVMTI->GetClassLoaderClasses(loader, count, out); }) !=
      JVMTI_ERROR_NONE) {
    return;
  }
  jni->EnsureLocalCapacity(classes.size() + SPARE_LOCAL_REFERENCES);
  for (const jclass type : classes) {
    // Linking a class to retransform it would load what it needs before the program does; one that is not linked
    // has not run, and its guard settles it.
    jint status = 0;
    if (ourJVMTI->GetClassStatus(type, &status) != JVMTI_ERROR_NONE || (status & JVMTI_CLASS_STATUS_PREPARED) == 0 ||
        (status & JVMTI_CLASS_STATUS_ERROR) != 0 || jni->IsSameObject(type, settled)) {
      continue;
    }
    const RString name = internalNameOf(type);
    {
      const LockHolder lock(&ourLock);
      const KnownLoader& known = *find(loader);
      const std::unique_ptr<ProvisionalClass>* defined = known.provisional.find(name);
      if (defined == nullptr || !isUnreachedBy(known, **defined)) continue;
    }
    // The loader may only have initiated a class of that name.
    jobject definer = nullptr;
    if (ourJVMTI->GetClassLoader(type, &definer) != JVMTI_ERROR_NONE) continue;
    const LocalRef definerRef(jni, definer);
    if (!jni->IsSameObject(definer, loader)) continue;
    const LockHolder lock(&ourLock);
    std::unique_ptr<ProvisionalClass>* defined = find(loader)->provisional.find(name);
    if (defined == nullptr || (*defined)->isBeingUnwoven) continue;
    (*defined)->isBeingUnwoven = true;
    refused.push(type);
    refusedNames.push(name);
  }
}
