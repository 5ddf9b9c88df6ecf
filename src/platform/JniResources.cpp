#include "platform/JniResources.h"

#include <algorithm>
#include <new>

#include "platform/JNIUtils.h"
#include "platform/JvmOutOfMemory.h"

namespace {

// HotSpot refuses more (MaxJNILocalCapacity), although its frames grow without limit.
constexpr jint MAX_LOCAL_CAPACITY = 65536;

}  // namespace

// HotSpot answers JNI_ENOMEM, with an OutOfMemoryError pending, when it has no memory for the frame. That is no
// internal error, and asking Java for the error's text would need more memory still.
LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : myEnv(env) {
  if (const jint result = env->PushLocalFrame(std::min(capacity, MAX_LOCAL_CAPACITY)); result != JNI_OK) {
    if (result == JNI_ENOMEM) {
      env->ExceptionClear();
      throw JvmOutOfMemory(__FILE__, __LINE__);
    }
    assertJNI(env);
    Logger::error("assertion failed");
  }
}

GlobalClasses::~GlobalClasses() {
  for (const jclass type : myClasses) myEnv->DeleteGlobalRef(type);
}

void GlobalClasses::push(jclass type) {
  myClasses.push(static_cast<jclass>(notNull(myEnv->NewGlobalRef(type))));
}

void LocalFrame::reserve(jint count) {
  if (myEnv->EnsureLocalCapacity(std::min(count, MAX_LOCAL_CAPACITY)) != JNI_OK) {
    myEnv->ExceptionClear();
  }
}
