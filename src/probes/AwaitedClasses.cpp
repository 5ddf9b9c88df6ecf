#include "probes/AwaitedClasses.h"

#include <atomic>

#include "foundation/Immortal.h"
#include "foundation/RLock.h"
#include "platform/JniResources.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"

namespace {

// A leaf: no JNI or JVMTI call is made under it.
RLock& ourAwaitedLock = immortal<RLock>("awaited probe classes");
// These two need ourAwaitedLock.
RVector<RString>& ourSignatures = immortal<RVector<RString>>();  // of the awaited names: "Lcom/acme/Probe;"
RVector<jweak>& ourNoted = immortal<RVector<jweak>>();           // weak, so that a noted class's loader can go
std::atomic<bool> ourIsAwaiting{false};
std::atomic<bool> ourHasNoted{false};

bool isAwaited(std::string_view signature) {
  const LockHolder lock(&ourAwaitedLock);
  for (const RString& awaited : ourSignatures) {
    if (awaited.view() == signature) return true;
  }
  return false;
}

// The class's signature, if the JVM tells it.
JvmtiMemory<char> signatureOf(jclass type) {
  JvmtiMemory<char> signature;
  if (ourJVMTI->GetClassSignature(type, signature.out(), nullptr) != JVMTI_ERROR_NONE) signature.reset();
  return signature;
}

void note(JNIEnv* env, jclass type) {
  jweak noted = env->NewWeakGlobalRef(type);
  if (noted == nullptr) return env->ExceptionClear();
  const LockHolder lock(&ourAwaitedLock);
  ourNoted.push(noted);
  ourHasNoted.store(true, std::memory_order_relaxed);
}

void noteIfAwaited(JNIEnv* env, jclass type) {
  const JvmtiMemory<char> signature = signatureOf(type);
  if (signature && isAwaited(signature.get())) note(env, type);
}

}  // namespace

void AwaitedClasses::await(RVector<RString> names) {
  RVector<RString> signatures;
  for (const RString& name : names) signatures.push(concat("L", name, ";"));
  const LockHolder lock(&ourAwaitedLock);
  ourIsAwaiting.store(!signatures.isEmpty(), std::memory_order_relaxed);
  ourSignatures = std::move(signatures);
}

void AwaitedClasses::onClassPrepare(JNIEnv* env, jclass type) {
  if (ourIsAwaiting.load(std::memory_order_relaxed)) noteIfAwaited(env, type);
}

void AwaitedClasses::noteLoaded(JNIEnv* env, const RVector<RString>& names) {
  RVector<RString> signatures;
  for (const RString& name : names) signatures.push(concat("L", name, ";"));
  const LoadedClasses classes(env);
  // HotSpot lists the classes of the loader made last first: noted in the other order, the latest deployment of a
  // plug-in is linked last, and takes the calls.
  for (int i = classes.size() - 1; i >= 0; i--) {
    const jclass type = classes.begin()[i];
    const JvmtiMemory<char> signature = signatureOf(type);
    if (signature && signatures.contains(RString(signature.get())) && isAwaited(signature.get())) note(env, type);
  }
}

RVector<jclass> AwaitedClasses::takeNoted(JNIEnv* env) {
  RVector<jweak> noted;
  {
    const LockHolder lock(&ourAwaitedLock);
    std::swap(noted, ourNoted);
    ourHasNoted.store(false, std::memory_order_relaxed);
  }
  RVector<jclass> classes;
  for (jweak each : noted) {
    if (auto* type = static_cast<jclass>(env->NewLocalRef(each))) classes.push(type);
    env->DeleteWeakGlobalRef(each);
  }
  return classes;
}

void AwaitedClasses::noteAgain(JNIEnv* env, jclass type) {
  note(env, type);
}

bool AwaitedClasses::hasNoted() {
  return ourHasNoted.load(std::memory_order_relaxed);
}
