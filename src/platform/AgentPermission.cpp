#include "platform/AgentPermission.h"

#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JniResources.h"

namespace {

struct Check {
  jclass type;  // a global reference, kept for the life of the JVM
  jmethodID method;
};

Check findCheck(JNIEnv* env) {
  const LocalRef type(env, findClass(env, AGENT_PERMISSION_CLASS));
  jmethodID method = env->GetStaticMethodID(type.get(), "check", "()V");
  assertJNI(env);
  return {GlobalRef<jclass>(env, type.get()).release(), notNull(method)};
}

}  // namespace

bool permitsControl(JNIEnv* env) {
  return guarded(env, [&] {
    // The agent's classes are the boot loader's, so any native of theirs finds the permission's class.
    static const Check check = findCheck(env);
    env->CallStaticVoidMethod(check.type, check.method);
    return env->ExceptionCheck() == JNI_FALSE;
  });
}
