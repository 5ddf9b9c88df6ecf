#include "bridge/CallbackNatives.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"

CALLBACK_NATIVE(void, throwException)(JNIEnv* env, jclass, jclass type) {
  guarded(env, [&] {
    // ThrowNew checks nothing, and crashes the JVM on anything but a throwable class.
    const LocalRef throwable(env, findClass(env, "java/lang/Throwable"));
    R_ASSERT(env->IsAssignableFrom(notNull(type), throwable.get()));
    env->ThrowNew(type, "");
  });
}
