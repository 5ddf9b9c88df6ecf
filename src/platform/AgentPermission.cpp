#include "platform/AgentPermission.h"

#include <atomic>

#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JniResources.h"

namespace {

// What the checks call, each found once. Not under the guard of a function-local static: a capture suspends threads
// at their next call into the JVM, and one held so while it looked them up would hold up every other that checks.
struct SecurityManagerQuery {
  jclass system;  // global references to the boot loader's classes, which live as long as the JVM
  jmethodID getSecurityManager;
};

struct Check {
  jclass type;
  jmethodID check;
  jmethodID isHeldBy;
};

// The first of the threads that find one publishes it. A thread that loses the race drops its copy; its global
// reference stays, to a class that lives as long as the JVM, once at most for each thread.
template <typename Found, typename Find>
const Found& findOnce(std::atomic<const Found*>& slot, Find find) {
  if (const Found* found = slot.load(std::memory_order_acquire)) return *found;
  auto* made = new Found(find());
  const Found* published = nullptr;
  if (slot.compare_exchange_strong(published, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *published;
}

std::atomic<const SecurityManagerQuery*> ourQuery{nullptr};
std::atomic<const Check*> ourCheck{nullptr};

// Without one, from JDK 24 on always, the permission's class is not even loaded: every JVM's start-up calls natives
// that control the agent.
bool hasSecurityManager(JNIEnv* env) {
  const SecurityManagerQuery& query = findOnce(ourQuery, [&] {
    const LocalRef type(env, findClass(env, "java/lang/System"));
    jmethodID method = env->GetStaticMethodID(type.get(), "getSecurityManager", "()Ljava/lang/SecurityManager;");
    assertJNI(env);
    return SecurityManagerQuery{GlobalRef<jclass>(env, type.get()).release(), notNull(method)};
  });
  const LocalRef manager(env, env->CallStaticObjectMethod(query.system, query.getSecurityManager));
  assertJNI(env);
  return static_cast<bool>(manager);
}

// The agent's classes are the boot loader's, so any native of theirs, and the agent's threads, find the permission's
// class.
const Check& theCheck(JNIEnv* env) {
  return findOnce(ourCheck, [&] {
    const LocalRef type(env, findClass(env, AGENT_PERMISSION_CLASS));
    jmethodID check = env->GetStaticMethodID(type.get(), "check", "()V");
    assertJNI(env);
    jmethodID isHeldBy = env->GetStaticMethodID(type.get(), "isHeldBy", "(Ljava/lang/Class;)Z");
    assertJNI(env);
    return Check{GlobalRef<jclass>(env, type.get()).release(), notNull(check), notNull(isHeldBy)};
  });
}

}  // namespace

bool permitsControl(JNIEnv* env) {
  return guarded(env, [&] {
    if (!hasSecurityManager(env)) return true;
    const Check& check = theCheck(env);
    env->CallStaticVoidMethod(check.type, check.check);
    return env->ExceptionCheck() == JNI_FALSE;
  });
}

bool isControlHeldBy(JNIEnv* env, jclass type) {
  const bool isHeld = guarded(env, [&] {
    if (!hasSecurityManager(env)) return true;
    const Check& check = theCheck(env);
    return env->CallStaticBooleanMethod(check.type, check.isHeldBy, type) == JNI_TRUE;
  });
  if (env->ExceptionCheck() == JNI_FALSE) return isHeld;
  env->ExceptionClear();
  return false;
}
