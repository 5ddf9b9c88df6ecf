/*
 * Serves tools that check options and patterns or transform class files, and gives Java access to
 * the log. Most of these natives convert their strings, call one function of the agent and convert
 * the result back, under a guard that deals with failures. Only the transformation of a class
 * needs the running agent.
 */
#include <jni.h>

#include "bridge/CallbackNatives.h"
#include "bridge/RequireAgent.h"
#include "foundation/CommonUtils.h"
#include "instrument/Instrumentation.h"
#include "options/Options.h"
#include "platform/Guards.h"
#include "platform/JvmtiUtils.h"

// The natives of com.quorvex.Natives for tools that work on options, patterns and class files, and for their log.

namespace {

// Null if the class needs no change, and with a Java exception pending.
jbyteArray retransformClass(JNIEnv* env, const RString& name, const RVector<unsigned char>& bytes) {
  // Stays 0 if the handler leaves the class as it is, which is how an unchanged class is
  // recognised below.
  int newLength = 0;
  JvmtiMemory<unsigned char> newBytes;
  try {
    // The lock covers only the transformation. It is released before a failure is reported and
    // before the Java array is allocated, which may start a garbage collection.
    const LockHolder lock(&ourLock);
    classFileLoadHookHandlerImpl(name, bytes.size(), bytes.data(), &newLength, newBytes.out(), false, false);
  } catch (const ZFXRuntimeException&) {
    reportInstrumentationFailure(name);
    throwException(env, "Native exception happened - see the log");
    return nullptr;
  }
  if (newLength == 0 || !newBytes) return nullptr;

  jbyteArray array = env->NewByteArray(newLength);
  // If the allocation fails, NewByteArray returns null with an OutOfMemoryError pending. The
  // region must not be set then, and the null goes back to Java with that error.
  if (array != nullptr) env->SetByteArrayRegion(array, 0, newLength, reinterpret_cast<const jbyte*>(newBytes.get()));
  return array;
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getLogFilePath(JNIEnv* env, jclass) {
  return guarded(env, [&] { return newStringUTF(env, Logger::getLogFilePath()); });
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_messageToLogFile(JNIEnv* env, jclass, jstring text) {
  guarded(env, [&] { Logger::message(createRS(env, text)); });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_validateStartupOptions(JNIEnv* env, jclass, jstring text) {
  return guarded(env, [&]() -> jstring {
    // Null is answered with an exception that names the problem, and is never passed to the
    // conversion.
    if (text != nullptr) return newStringUTF(env, Options::validateOptions(createRS(env, text)));
    throwException(env, "parameter is null");
    return nullptr;
  });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_validateMethodPattern(JNIEnv* env, jclass, jstring pattern) {
  // Calls the callback native as a plain function, so that both entry points apply the same rules.
  // No class is at hand for it, hence the null.
  return CALLBACK_FUNCTION(validateMethodPattern)(env, nullptr, pattern);
}

JNIEXPORT jboolean JNICALL Java_com_quorvex_Natives_matches(JNIEnv* env, jclass, jstring pattern, jstring text) {
  return guarded(env, [&] { return wildcardMatchRS(createRS(env, pattern), createRS(env, text)); });
}

JNIEXPORT jbyteArray JNICALL Java_com_quorvex_Natives_retransformClass(JNIEnv* env, jclass, jstring className,
                                                                       jbyteArray classBytes) {
  return guarded(env, [&]() -> jbyteArray {
    if (!requireAgent(env)) return nullptr;
    RVector<unsigned char> bytes;
    fillVectorFromJArray(env, &bytes, classBytes);
    // A failed copy of the bytes leaves an exception pending, so the name is not converted and no
    // transformation starts.
    return env->ExceptionCheck() ? nullptr : retransformClass(env, createRS(env, className), bytes);
  });
}

}  // extern "C"
