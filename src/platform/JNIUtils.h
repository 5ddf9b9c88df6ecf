#pragma once

#include <jni.h>

#include <initializer_list>
#include <memory>

#include "foundation/Logger.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "platform/JniResources.h"

// Where our strings and vectors meet Java objects, and where failures cross in either direction.
//
// Each function runs on the thread of its JNIEnv and takes no lock. Returned objects are local references that the
// caller owns; no other local reference is left behind. Only the functions about exceptions may be called with
// one pending. "Fatal" means Logger::error.

// ---- Strings. Texts from Java arrive as modified UTF-8.

// Empty for a null string. JvmOutOfMemory if the JVM cannot give the characters, which only lack of memory stops.
RString createRS(JNIEnv* env, jstring string);

// The same in plain UTF-8, for the name of a file.
RString createPath(JNIEnv* env, jstring string);

// Null for a null string, and if the JVM cannot give the characters: that is logged and its exception cleared.
std::unique_ptr<RString> createRSPtr(JNIEnv* env, jstring string);

// Accepts any bytes (see toModifiedUtf8). Null for a null text, and if the JVM fails; no exception stays pending.
jstring newStringUTF(JNIEnv* env, const char* text);
jstring newStringUTF(JNIEnv* env, const RString& text);

// ---- Arrays. The fill functions append; a null argument is fatal.

// A null element becomes an empty string.
void fillStringVectorFromJArray(JNIEnv* env, jobjectArray array, RVectorSafe<RString>* out);

// T has the width of the array's elements. If the JVM refuses access, out is unchanged and its exception pending.
template <typename T>
void fillVectorFromJArray(JNIEnv* env, RVector<T>* out, jarray array) {
  notNull(env);
  notNull(out);
  const jsize length = env->GetArrayLength(notNull(array));
  if (length <= 0) {
    return;
  }
  const ConstCriticalArray<T> elements(env, array);
  if (elements.data() != nullptr) {
    out->append({elements.data(), static_cast<size_t>(length)});
  }
}

// Fatal if the JVM cannot make the array.
jobjectArray newStringArray(JNIEnv* env, const RVectorSafe<RString>* strings);

// Null, with the JVM's exception pending, if it cannot make the array.
jintArray newJIntArray(JNIEnv* env, const RVector<int>* values);
jbyteArray newJByteArray(JNIEnv* env, const RVector<unsigned char>* bytes);

// ---- Classes

// By internal name ("java/lang/String"). Fatal if there is no such class.
jclass findClass(JNIEnv* env, const char* name);

struct NativeMethod {
  const char* name;
  const char* signature;
  void* function;
};

// For the natives of the Java half, which the JVM would not find by name while an attach is under way. A missing class
// or method is fatal.
void registerNatives(JNIEnv* env, const char* className, std::initializer_list<NativeMethod> methods);

// ---- Exceptions

// "<class name>: <message>"; empty if the message is null or cannot be had. What was pending stays pending.
RString getExceptionMessage(JNIEnv* env, jthrowable throwable);

// Throws JvmOutOfMemory if an OutOfMemoryError is pending, and clears it; any other exception stays pending.
void throwIfOutOfMemoryImpl(JNIEnv* env, const char* file, int line);

inline void throwIfOutOfMemory(JNIEnv* env, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  throwIfOutOfMemoryImpl(env, file, line);
}

// Fatal if a Java exception is pending; it stays pending. An OutOfMemoryError throws JvmOutOfMemory instead.
void assertJNIImpl(JNIEnv* env, const char* file, int line);

inline void assertJNI(JNIEnv* env, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  assertJNIImpl(env, file, line);
}

// These leave a java.lang.RuntimeException pending, in place of any earlier exception.
void throwException(JNIEnv* env, const RString& message);
void throwExceptionAssertionFailed(JNIEnv* env) noexcept;
void throwOutOfMemoryException(JNIEnv* env) noexcept;
// For a call refused only because the JVM is exiting (JvmExitingException). The Java half knows the text, and tells
// nobody but the log.
void throwJvmExitingException(JNIEnv* env) noexcept;
// Allocates nothing, so it also works when memory has run out.
void throwRuntimeException(JNIEnv* env, const char* modifiedUtf8) noexcept;

// Clears the exception that a failed RetransformClasses may have left, and logs a warning if there was one.
void cleanupAfterRetransformClassesFailure(JNIEnv* env);
