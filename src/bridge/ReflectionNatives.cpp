// Fields, methods and classes for the Java half, without Java's reflection, which would load classes and cause events
// of its own. What JNI or a called method throws stays pending for the caller. Whether an id fits the class or object
// that comes with it cannot be checked.

#include <cstdint>

#include "bridge/CallbackNatives.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"

namespace {

template <typename Id>
using LookUp = Id (JNIEnv::*)(jclass, const char*, const char*);

bool isPrimitive(jclass type) {
  jint status = 0;
  CHECK_JVMTI(notNull(ourJVMTI)->GetClassStatus(type, &status));
  return (status & JVMTI_CLASS_STATUS_PRIMITIVE) != 0;
}

// A primitive type has no members, and JNI, which would look them up in a class that such a type does not have,
// crashes instead of saying so; this throws what JNI throws for a missing member.
template <typename Id>
jlong findId(JNIEnv* env, LookUp<Id> lookUp, const char* missingMember, jclass type, jstring name, jstring signature) {
  return guarded(env, [&]() -> jlong {
    if (isPrimitive(notNull(type))) {
      const LocalRef error(env, findClass(env, missingMember));
      env->ThrowNew(error.get(), createRS(env, name).c_str());
      return 0;
    }
    const Id id = (env->*lookUp)(type, createRS(env, name).c_str(), createRS(env, signature).c_str());
    return reinterpret_cast<intptr_t>(id);
  });
}

// Uses the member with that id on the object or, for a null object, on the class.
template <typename Id, typename OnObject, typename OnClass, typename... Arguments>
auto access(JNIEnv* env, OnObject onObject, OnClass onClass, jclass type, jobject object, jlong javaId,
            Arguments... arguments) {
  return guarded(env, [&] {
    const Id id = notNull(reinterpret_cast<Id>(static_cast<intptr_t>(javaId)));
    return object != nullptr ? (env->*onObject)(object, id, arguments...)
                             : (env->*onClass)(notNull(type), id, arguments...);
  });
}

GlobalRef<jclass> findLoadedClass(JNIEnv* env, const RString& name) {
  for (jclass type : LoadedClasses(env)) {
    if (getClassNameJVMTI(type, nullptr) == name) return {env, type};
  }
  return {};
}

}  // namespace

CALLBACK_NATIVE(jlong, getFieldId)
(JNIEnv* env, jclass, jclass type, jstring name, jstring signature, jboolean isStatic) {
  return findId(env, isStatic ? &JNIEnv::GetStaticFieldID : &JNIEnv::GetFieldID, "java/lang/NoSuchFieldError", type,
                name, signature);
}

CALLBACK_NATIVE(jlong, getMethodID)
(JNIEnv* env, jclass, jclass type, jstring name, jstring signature, jboolean isStatic) {
  return findId(env, isStatic ? &JNIEnv::GetStaticMethodID : &JNIEnv::GetMethodID, "java/lang/NoSuchMethodError", type,
                name, signature);
}

CALLBACK_NATIVE(jobject, getFieldObjectValue)(JNIEnv* env, jclass, jclass type, jobject object, jlong fieldId) {
  return access<jfieldID>(env, &JNIEnv::GetObjectField, &JNIEnv::GetStaticObjectField, type, object, fieldId);
}

CALLBACK_NATIVE(jlong, getFieldLongValue)(JNIEnv* env, jclass, jclass type, jobject object, jlong fieldId) {
  return access<jfieldID>(env, &JNIEnv::GetLongField, &JNIEnv::GetStaticLongField, type, object, fieldId);
}

CALLBACK_NATIVE(jint, getFieldIntValue)(JNIEnv* env, jclass, jclass type, jobject object, jlong fieldId) {
  return access<jfieldID>(env, &JNIEnv::GetIntField, &JNIEnv::GetStaticIntField, type, object, fieldId);
}

CALLBACK_NATIVE(void, setFieldObjectValue)
(JNIEnv* env, jclass, jclass type, jobject object, jlong fieldId, jobject value) {
  access<jfieldID>(env, &JNIEnv::SetObjectField, &JNIEnv::SetStaticObjectField, type, object, fieldId, value);
}

CALLBACK_NATIVE(jobject, callObjectMethod0)(JNIEnv* env, jclass, jclass type, jobject object, jlong methodId) {
  return access<jmethodID>(env, &JNIEnv::CallObjectMethod, &JNIEnv::CallStaticObjectMethod, type, object, methodId);
}

CALLBACK_NATIVE(jobject, callObjectMethod1)
(JNIEnv* env, jclass, jclass type, jobject object, jlong methodId, jobject argument) {
  return access<jmethodID>(env, &JNIEnv::CallObjectMethod, &JNIEnv::CallStaticObjectMethod, type, object, methodId,
                           argument);
}

CALLBACK_NATIVE(jclass, findLoadedClass)(JNIEnv* env, jclass, jstring name) {
  return guardedOrAbort(
      [&] { return static_cast<jclass>(env->NewLocalRef(findLoadedClass(env, createRS(env, name)).get())); });
}
