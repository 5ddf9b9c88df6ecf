#include "instrument/LoaderReach.h"

#include <algorithm>
#include <memory>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/RLock.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"
#include "platform/JniResources.h"
#include "platform/JvmtiUtils.h"

namespace {

// What one loader has answered. Its reference is weak, so that the loader can go.
struct KnownLoader {
  jweak loader = nullptr;
  RVectorSafe<RString> reached;
  RVectorSafe<RString> unreached;
};

// Needs ourLock.
RVector<std::unique_ptr<KnownLoader>>& ourKnownLoaders = immortal<RVector<std::unique_ptr<KnownLoader>>>();
int ourLoadersAfterSweep = 0;

// The loaders that this thread is asking: loading a class for the question may bring the loader's own classes to the
// hook, whose questions would ask it again.
constexpr int MOST_NESTED_QUESTIONS = 8;
thread_local jobject tAskedLoaders[MOST_NESTED_QUESTIONS];
thread_local int tAskedCount = 0;

bool isBeingAsked(JNIEnv* jni, jobject loader) {
  for (int i = 0; i < tAskedCount; i++) {
    if (jni->IsSameObject(tAskedLoaders[i], loader)) return true;
  }
  return tAskedCount == MOST_NESTED_QUESTIONS;
}

// Global references, for the hook's local ones are not valid in the hook that the question leads to.
struct AskingScope {
  AskingScope(JNIEnv* jni, jobject loader) : myJni(jni) {
    tAskedLoaders[tAskedCount++] = notNull(jni->NewGlobalRef(loader));
  }
  ~AskingScope() { myJni->DeleteGlobalRef(tAskedLoaders[--tAskedCount]); }

  JNIEnv* const myJni;
};

bool canRunJava() {
  jvmtiPhase phase = JVMTI_PHASE_DEAD;
  return ourJVMTI != nullptr && ourJVMTI->GetPhase(&phase) == JVMTI_ERROR_NONE && phase == JVMTI_PHASE_LIVE;
}

// Needs ourLock. Null if the loader has not been asked yet.
KnownLoader* find(JNIEnv* jni, jobject loader) {
  for (const auto& known : ourKnownLoaders) {
    if (jni->IsSameObject(known->loader, loader)) return known.get();
  }
  return nullptr;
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
  if (KnownLoader* known = find(jni, loader)) return *known;
  sweep(jni);
  auto known = std::make_unique<KnownLoader>();
  known->loader = notNull(jni->NewWeakGlobalRef(loader));
  return *ourKnownLoaders.push(std::move(known));
}

jmethodID loadClassMethod(JNIEnv* jni) {
  const LocalRef type(jni, findClass(jni, "java/lang/ClassLoader"));
  jmethodID method = jni->GetMethodID(type.get(), "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  assertJNI(jni);
  return notNull(method);
}

// As the JVM resolves a name in a class of the loader. The agent's Callback counts only if it is the one with the
// natives, in the boot loader.
bool loads(JNIEnv* jni, jobject loader, const RString& className) {
  static const jmethodID loadClass = loadClassMethod(jni);
  const LocalRef name(jni, newStringUTF(jni, className.replace('/', '.')));
  const LocalRef found(jni, static_cast<jclass>(jni->CallObjectMethod(loader, loadClass, name.get())));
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

}  // namespace

LoaderReach::LoaderReach(JNIEnv* jni, jobject loader)
    : myReachesAll(loader == nullptr || jni == nullptr || !canRunJava()),
      myMayAsk(!myReachesAll && !ourLock.isHeldByThisThread() && !jni->ExceptionCheck() && !isBeingAsked(jni, loader)),
      myJni(jni),
      myLoader(loader) {}

bool LoaderReach::reaches(const RString& className) const {
  if (myReachesAll) return true;
  if (const KnownLoader* known = find(myJni, myLoader)) {
    if (known->reached.contains(className)) return true;
    if (known->unreached.contains(className)) return false;
  }
  if (!myMayAsk) {
    myHasGuessed = true;
  } else if (!myQuestions.contains(className)) {
    myQuestions.push(className);
  }
  return false;
}

void LoaderReach::ask(const RString& definedClass) {
  RVector<bool> answers;
  {
    const AskingScope asking(myJni, myLoader);
    for (const RString& name : myQuestions) answers.push(loads(myJni, myLoader, name));
  }
  {
    const LockHolder lock(&ourLock);
    KnownLoader& known = findOrAdd(myJni, myLoader);
    for (int i = 0; i < myQuestions.size(); i++) {
      const RString& name = myQuestions[i];
      if (known.reached.contains(name) || known.unreached.contains(name)) continue;  // another thread was quicker
      (answers[i] ? known.reached : known.unreached).push(name);
      if (!answers[i]) logUnreached(myJni, myLoader, definedClass, name);
    }
  }
  myQuestions.clear();
  // The registry may change before the next run, but the answers come now or never.
  myMayAsk = false;
}
