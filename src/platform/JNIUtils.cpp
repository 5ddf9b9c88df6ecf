/*
 * Copies strings and arrays between the agent's C++ types and Java objects, and carries failures
 * across in both directions. Text for Java is re-encoded in newStringFromBytes, and text from Java
 * is read through UtfChars. A pending Java exception becomes JvmOutOfMemory or a fatal log entry
 * in assertJNIImpl, while new Java exceptions are raised through throwRuntimeException. The cached
 * RuntimeException class is the only state that threads share here.
 */
#include "platform/JNIUtils.h"

#include <atomic>
#include <optional>
#include <string_view>

#include "platform/JvmOutOfMemory.h"
#include "platform/ModifiedUtf8.h"

namespace {

// Null until first needed, then a global reference that is never replaced or deleted, so a thread
// that has loaded it may go on using it.
std::atomic<jclass> ourRuntimeExceptionClass{nullptr};

// Sets the pending exception aside for a scope, since JNI allows hardly any call while there is one.
class PendingExceptionStash {
 public:
  // The reference must be taken before the clear, since it is what keeps the throwable reachable
  // afterwards.
  explicit PendingExceptionStash(JNIEnv* env) : myEnv(env), myPending(env, env->ExceptionOccurred()) {
    env->ExceptionClear();
  }

  ~PendingExceptionStash() {
    // Drops whatever the calls in the scope raised, such as an exception from getMessage, so that
    // only the stashed one is pending afterwards. The member reference is deleted after this body,
    // so it is still valid for Throw.
    myEnv->ExceptionClear();
    if (myPending) {
      myEnv->Throw(myPending.get());
    }
  }

  PendingExceptionStash(const PendingExceptionStash&) = delete;
  PendingExceptionStash& operator=(const PendingExceptionStash&) = delete;

 private:
  JNIEnv* myEnv;
  LocalRef<jthrowable> myPending;
};

// Nothing if the answer is null or anything fails; an exception may then be pending.
std::optional<RString> callStringGetter(JNIEnv* env, jobject object, const char* methodName) {
  const LocalRef type(env, env->GetObjectClass(object));
  jmethodID method = env->GetMethodID(type.get(), methodName, "()Ljava/lang/String;");
  if (method == nullptr) {
    return std::nullopt;
  }
  const LocalRef answer(env, static_cast<jstring>(env->CallObjectMethod(object, method)));
  if (env->ExceptionCheck()) {
    return std::nullopt;
  }
  // A null answer gives null characters too, so a throwable without a message ends up as nothing.
  const UtfChars chars(env, answer.get());
  if (chars.get() == nullptr) {
    return std::nullopt;
  }
  return chars.get();
}

jstring newStringFromBytes(JNIEnv* env, std::string_view bytes) {
  jstring string = env->NewStringUTF(toModifiedUtf8(bytes).c_str());
  if (string == nullptr) {
    env->ExceptionClear();
  }
  return string;
}

// Null, with the JVM's own exception pending, if it cannot be had.
// Not a function-local static: a thread suspended inside JNI would keep every other thread waiting at its guard.
jclass getRuntimeExceptionClass(JNIEnv* env) {
  if (ourRuntimeExceptionClass == nullptr) {
    const LocalRef local(env, env->FindClass("java/lang/RuntimeException"));
    if (!local) {
      return nullptr;
    }
    GlobalRef global(env, local.get());
    jclass unset = nullptr;
    // Threads may race to this point. The winner's reference passes to the cache; a loser keeps
    // ownership of its own, which GlobalRef deletes, and returns the winner's.
    if (ourRuntimeExceptionClass.compare_exchange_strong(unset, global.get())) {
      global.release();
    }
  }
  return ourRuntimeExceptionClass;
}

}  // namespace

void throwRuntimeException(JNIEnv* env, const char* modifiedUtf8) noexcept {
  // FindClass and ThrowNew must not be called with an exception pending.
  env->ExceptionClear();
  if (jclass type = getRuntimeExceptionClass(env)) {
    env->ThrowNew(type, modifiedUtf8);
  }
}

RString createRS(JNIEnv* env, jstring string) {
  if (string == nullptr) return "";
  const UtfChars chars(env, string);
  // The null string was answered above, so null here means failure. The Java exception is cleared
  // because the C++ one now carries it.
  if (chars.get() == nullptr) {
    env->ExceptionClear();
    throw JvmOutOfMemory(__FILE__, __LINE__);
  }
  return chars.get();
}

RString createPath(JNIEnv* env, jstring string) {
  // Modified UTF-8 writes a character above U+FFFF as two surrogates of three bytes each. U+1F600,
  // for example, arrives as ED A0 BD ED B8 80, but is F0 9F 98 80 in plain UTF-8.
  return joinSurrogatePairs(createRS(env, string).view());
}

std::unique_ptr<RString> createRSPtr(JNIEnv* env, jstring string) {
  if (string == nullptr) {
    return nullptr;
  }
  const UtfChars chars(env, string);
  if (chars.get() != nullptr) {
    return std::make_unique<RString>(chars.get());
  }
  Logger::message("error: GetStringUTFChars failed");
  if (const LocalRef cause(env, env->ExceptionOccurred()); cause) {
    // Cleared before the text is fetched: getExceptionMessage restores what it finds pending, and
    // would otherwise leave this exception to the caller.
    env->ExceptionClear();
    Logger::messageWithStats(
        concat("(previous error additional info): exception message: ", getExceptionMessage(env, cause.get())));
  }
  return nullptr;
}

jstring newStringUTF(JNIEnv* env, const char* text) {
  return text != nullptr ? newStringFromBytes(env, text) : nullptr;
}

jstring newStringUTF(JNIEnv* env, const RString& text) {
  return newStringFromBytes(env, text.view());
}

void fillStringVectorFromJArray(JNIEnv* env, jobjectArray array, RVectorSafe<RString>* out) {
  notNull(array);
  notNull(out);
  const jsize length = env->GetArrayLength(array);
  for (jsize i = 0; i < length; i++) {
    // Released on each pass, so a long array does not pile up local references. If createRS
    // throws, the elements already pushed stay in the vector.
    const LocalRef element(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
    out->push(createRS(env, element.get()));
  }
}

jobjectArray newStringArray(JNIEnv* env, const RVectorSafe<RString>* strings) {
  const jsize length = notNull(strings)->size();
  const LocalRef stringClass(env, findClass(env, "java/lang/String"));
  LocalRef array(env, env->NewObjectArray(length, stringClass.get(), nullptr));
  assertJNI(env);
  for (jsize i = 0; i < length; i++) {
    const LocalRef element(env, newStringUTF(env, (*strings)[i]));
    env->SetObjectArrayElement(array.get(), i, element.get());
    assertJNI(env);
  }
  return array.release();
}

jintArray newJIntArray(JNIEnv* env, const RVector<int>* values) {
  jintArray array = env->NewIntArray(values->size());
  // On failure the exception is still pending, and SetIntArrayRegion must not be called then.
  if (array != nullptr) {
    env->SetIntArrayRegion(array, 0, values->size(), values->data());
  }
  return array;
}

jbyteArray newJByteArray(JNIEnv* env, const RVector<unsigned char>* bytes) {
  jbyteArray array = env->NewByteArray(bytes->size());
  if (array != nullptr) {
    // The cast keeps the bits, but Java's bytes are signed: 200 arrives as -56.
    env->SetByteArrayRegion(array, 0, bytes->size(), reinterpret_cast<const jbyte*>(bytes->data()));
  }
  return array;
}

jclass findClass(JNIEnv* env, const char* name) {
  jclass type = env->FindClass(name);
  if (type == nullptr) {
    // Logged first, because assertJNI reports the place and the exception but is not given the
    // name.
    Logger::message(concat("findClass failed: ", name));
  }
  assertJNI(env);
  return type;
}

void registerNatives(JNIEnv* env, const char* className, std::initializer_list<NativeMethod> methods) {
  const LocalRef type(env, findClass(env, className));
  for (const auto& [name, signature, function] : methods) {
    const JNINativeMethod method{const_cast<char*>(name), const_cast<char*>(signature), function};
    // Registered one at a time, so that a failure is checked before the next JNI call.
    env->RegisterNatives(type.get(), &method, 1);
    assertJNI(env);
  }
}

RString getExceptionMessage(JNIEnv* env, jthrowable throwable) {
  const PendingExceptionStash stash(env);
  const LocalRef type(env, env->GetObjectClass(throwable));
  // The object passed is the class itself, whose own class is java.lang.Class, so this calls
  // Class.getName and yields a dotted name such as "java.lang.IllegalStateException".
  const std::optional<RString> className = callStringGetter(env, type.get(), "getName");
  if (!className) {
    return {};
  }
  const std::optional<RString> message = callStringGetter(env, throwable, "getMessage");
  return message ? concat(*className, ": ", *message) : RString();
}

void throwIfOutOfMemoryImpl(JNIEnv* env, const char* file, int line) {
  if (!env->ExceptionCheck()) return;
  const LocalRef pending(env, env->ExceptionOccurred());
  // No other call may be made while an exception is pending. A class that the JVM cannot even find for lack of
  // memory counts as that error.
  env->ExceptionClear();
  const LocalRef type(env, env->FindClass("java/lang/OutOfMemoryError"));
  const bool isShortage = !type || env->IsInstanceOf(pending.get(), type.get());
  // FindClass may have raised an exception of its own, which must be gone before either way out.
  env->ExceptionClear();
  if (isShortage) throw JvmOutOfMemory(file, line);
  env->Throw(static_cast<jthrowable>(pending.get()));
}

void assertJNIImpl(JNIEnv* env, const char* file, int line) {
  if (!env->ExceptionCheck()) return;
  // Comes first because describing an exception calls into Java, which needs memory. If it
  // returns, the exception is pending again.
  throwIfOutOfMemoryImpl(env, file, line);
  if (const LocalRef pending(env, env->ExceptionOccurred()); pending) {
    Logger::error(concat("assertJNI failed at ", formatSourcePosition(file, line), '\n',
                         getExceptionMessage(env, pending.get())));
  }
}

void throwException(JNIEnv* env, const RString& message) {
  // The conversion may allocate and throw, so this function is not noexcept, unlike those below
  // that pass plain ASCII literals.
  throwRuntimeException(env, toModifiedUtf8(message.view()).c_str());
}

void throwExceptionAssertionFailed(JNIEnv* env) noexcept {
  throwRuntimeException(env, "assertion failed in native code; see agent log for detail");
}

void throwOutOfMemoryException(JNIEnv* env) noexcept {
  throwRuntimeException(env, "db::oome");
}

void throwJvmExitingException(JNIEnv* env) noexcept {
  throwRuntimeException(env, "the JVM is exiting");
}

void cleanupAfterRetransformClassesFailure(JNIEnv* env) {
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    Logger::message("warning: (additional info) retransform failed with JNI exception");
  }
}
