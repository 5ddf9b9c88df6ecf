#pragma once

#include <jni.h>

#include <span>
#include <type_traits>
#include <utility>

#include "foundation/Failure.h"
#include "foundation/RVector.h"

// Owners of what JNI hands out. All but GlobalRef belong to the thread of their JNIEnv, and all may be destroyed
// while a Java exception is pending.

// Owns a local reference, which may be null:  LocalRef type(env, env->GetObjectClass(object));
// There is no implicit conversion, because JNI's variadic calls would not apply it.
template <typename T = jobject>
class LocalRef {
 public:
  LocalRef(JNIEnv* env, T ref) : myEnv(env), myRef(ref) {}
  LocalRef(LocalRef&& other) noexcept : myEnv(other.myEnv), myRef(other.release()) {}
  ~LocalRef() { reset(); }

  LocalRef& operator=(LocalRef&& other) noexcept {
    reset(other.release());
    return *this;
  }

  explicit operator bool() const { return myRef != nullptr; }
  T get() const { return myRef; }
  T release() { return std::exchange(myRef, nullptr); }

  void reset(T ref = nullptr) {
    if (myRef != nullptr) {
      myEnv->DeleteLocalRef(myRef);
    }
    myRef = ref;
  }

  // For JVMTI functions that answer through a pointer.
  T* out() {
    reset();
    return &myRef;
  }

 private:
  JNIEnv* myEnv;
  T myRef;
};

// Classes held by global references, for RetransformClasses and other calls that raise events on this thread. Hand
// those no array of local references that outlives a large one from JVMTI: HotSpot counts the local references of
// every outer frame against each event callback's own frame, and -Xcheck:jni warns at the callback's first JNI call.
// Belongs to the thread of its JNIEnv.
class GlobalClasses {
 public:
  explicit GlobalClasses(JNIEnv* env) : myEnv(env) {}
  GlobalClasses(GlobalClasses&& other) noexcept : myEnv(other.myEnv), myClasses(std::move(other.myClasses)) {}
  ~GlobalClasses();

  GlobalClasses(const GlobalClasses&) = delete;
  GlobalClasses& operator=(const GlobalClasses&) = delete;

  // A failure is fatal.
  void push(jclass type);

  bool isEmpty() const { return myClasses.isEmpty(); }
  int size() const { return myClasses.size(); }
  std::span<const jclass> all() const { return {myClasses.begin(), myClasses.end()}; }

 private:
  JNIEnv* myEnv;
  RVector<jclass> myClasses;
};

// Makes and owns a global reference; empty for a null object, or if the JVM has no room for it.
// Any Java thread may destroy it. On other threads the reference is leaked, since they cannot call JNI.
template <typename T = jobject>
class GlobalRef {
 public:
  GlobalRef() = default;
  GlobalRef(JNIEnv* env, T object) : myRef(static_cast<T>(env->NewGlobalRef(object))) { env->GetJavaVM(&myVM); }
  GlobalRef(GlobalRef&& other) noexcept : myVM(other.myVM), myRef(other.release()) {}
  ~GlobalRef() { reset(); }

  GlobalRef& operator=(GlobalRef&& other) noexcept {
    T ref = other.release();
    reset();
    myVM = other.myVM;
    myRef = ref;
    return *this;
  }

  explicit operator bool() const { return myRef != nullptr; }
  T get() const { return myRef; }
  T release() { return std::exchange(myRef, nullptr); }

  void reset() {
    void* env = nullptr;
    if (myRef != nullptr && myVM->GetEnv(&env, JNI_VERSION_1_2) == JNI_OK) {
      static_cast<JNIEnv*>(env)->DeleteGlobalRef(myRef);
    }
    myRef = nullptr;
  }

 private:
  JavaVM* myVM = nullptr;
  T myRef = nullptr;
};

// Releases every local reference made in its scope, those from JVMTI calls included. Agent threads need one, since
// they never return to Java. Fatal if the JVM refuses the frame.
class LocalFrame {
 public:
  // Without memory for the frame, JvmOutOfMemory; any other refusal is fatal.
  explicit LocalFrame(JNIEnv* env, jint capacity = 16);
  ~LocalFrame() { myEnv->PopLocalFrame(nullptr); }

  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

  // Call right after JVMTI has handed out an array of references, or -Xcheck:jni reports them as a leak.
  void reserve(jint count);

 private:
  JNIEnv* myEnv;
};

// The modified UTF-8 bytes of a Java string. Null for a null string, and if the JVM is out of memory; its
// exception is then pending.
class UtfChars {
 public:
  UtfChars(JNIEnv* env, jstring string)
      : myEnv(env), myString(string), myChars(string != nullptr ? env->GetStringUTFChars(string, nullptr) : nullptr) {}

  ~UtfChars() {
    if (myChars != nullptr) {
      myEnv->ReleaseStringUTFChars(myString, myChars);
    }
  }

  UtfChars(const UtfChars&) = delete;
  UtfChars& operator=(const UtfChars&) = delete;

  const char* get() const { return myChars; }

 private:
  JNIEnv* myEnv;
  jstring myString;
  const char* myChars;
};

// Pins a Java array of primitives, and copies the elements back at the end unless T is const. A null array is
// fatal; data() is null if the JVM refuses.
//
// While any array is pinned, make no JNI call and wait for no Java thread. That includes GetArrayLength: ask for
// all lengths before the first pin.
template <typename T>
class CriticalArray {
 public:
  CriticalArray(JNIEnv* env, jarray array)
      : myEnv(env), myArray(notNull(array)), myElements(env->GetPrimitiveArrayCritical(array, nullptr)) {}

  ~CriticalArray() {
    if (myElements != nullptr) {
      myEnv->ReleasePrimitiveArrayCritical(myArray, myElements, std::is_const_v<T> ? JNI_ABORT : 0);
    }
  }

  CriticalArray(const CriticalArray&) = delete;
  CriticalArray& operator=(const CriticalArray&) = delete;

  T* data() const { return static_cast<T*>(myElements); }

 private:
  JNIEnv* myEnv;
  jarray myArray;
  void* myElements;
};

// Pins an array for reading only:  ConstCriticalArray<jint> indexes(env, array);
template <typename T>
using ConstCriticalArray = CriticalArray<const T>;
