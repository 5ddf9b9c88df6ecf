#include "platform/AgentPermission.h"

#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JniResources.h"

namespace {

struct Check {
  jclass type;  // a global reference, kept for the life of the JVM
  jmethodID method;
  jmethodID isHeldBy;
};

// The agent's classes are the boot loader's, so any native of theirs, and the agent's threads, find the permission's
// class.
const Check& theCheck(JNIEnv* env) {
  static const Check check = [&] {
    const LocalRef type(env, findClass(env, AGENT_PERMISSION_CLASS));
    jmethodID method = env->GetStaticMethodID(type.get(), "check", "()V");
    assertJNI(env);
    jmethodID isHeldBy = env->GetStaticMethodID(type.get(), "isHeldBy", "(Ljava/lang/Class;)Z");
    assertJNI(env);
    return Check{GlobalRef<jclass>(env, type.get()).release(), notNull(method), notNull(isHeldBy)};
  }();
  return check;
}

}  // namespace

bool permitsControl(JNIEnv* env) {
  return guarded(env, [&] {
    const Check& check = theCheck(env);
    env->CallStaticVoidMethod(check.type, check.method);
    return env->ExceptionCheck() == JNI_FALSE;
  });
}

bool isControlHeldBy(JNIEnv* env, jclass type) {
  const bool isHeld = guarded(env, [&] {
    const Check& check = theCheck(env);
    return env->CallStaticBooleanMethod(check.type, check.isHeldBy, type) == JNI_TRUE;
  });
  if (env->ExceptionCheck() == JNI_FALSE) return isHeld;
  env->ExceptionClear();
  return false;
}
