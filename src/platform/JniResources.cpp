#include "platform/JniResources.h"

#include <algorithm>

#include "platform/JNIUtils.h"

namespace {

// HotSpot refuses more (MaxJNILocalCapacity), although its frames grow without limit.
constexpr jint MAX_LOCAL_CAPACITY = 65536;

}  // namespace

LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : myEnv(env) {
  if (env->PushLocalFrame(std::min(capacity, MAX_LOCAL_CAPACITY)) != JNI_OK) {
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
