#include "recording/JNIRedirection.h"

#include <cstdarg>

#include "platform/Guards.h"
#include "platform/JavaGlobals.h"
#include "platform/JvmtiUtils.h"
#include "recording/AllocationRecording.h"

namespace {

// Both are the JVM's copies: the table of a newer JVM is longer than the one that we are compiled with.
jniNativeInterface* ourSavedJNIFunctions = nullptr;
jniNativeInterface* ourRedirectedJNIFunctions = nullptr;

// The wrapper of the table's entry FUNCTION.
template <auto FUNCTION, typename Result, typename... Parameters>
Result JNICALL jniRedirect(JNIEnv* env, Parameters... arguments) {
  const Result object = (ourSavedJNIFunctions->*FUNCTION)(env, arguments...);
  if (object != nullptr) guardedOrAbort([&] { zfxInitImpl(env, object, nullptr, 0, 0, 0, 0); });
  return object;
}

jobject JNICALL jniRedirectNewObject(JNIEnv* env, jclass type, jmethodID constructor, ...) {
  va_list arguments;
  va_start(arguments, constructor);
  const jobject object = ourRedirectedJNIFunctions->NewObjectV(env, type, constructor, arguments);
  va_end(arguments);
  return object;
}

template <auto... FUNCTIONS>
void redirect() {
  ((ourRedirectedJNIFunctions->*FUNCTIONS = jniRedirect<FUNCTIONS>), ...);
}

}  // namespace

void redirectJNIFunctions() {
  if (ourSavedJNIFunctions != nullptr) return;
  CHECK_JVMTI(ourJVMTI->GetJNIFunctionTable(&ourSavedJNIFunctions));
  CHECK_JVMTI(ourJVMTI->GetJNIFunctionTable(&ourRedirectedJNIFunctions));

  using Table = jniNativeInterface;
  redirect<&Table::AllocObject, &Table::NewObjectV, &Table::NewObjectA, &Table::NewObjectArray, &Table::NewBooleanArray,
           &Table::NewByteArray, &Table::NewCharArray, &Table::NewShortArray, &Table::NewIntArray, &Table::NewLongArray,
           &Table::NewFloatArray, &Table::NewDoubleArray, &Table::NewString, &Table::NewStringUTF,
           &Table::DefineClass>();
  ourRedirectedJNIFunctions->NewObject = jniRedirectNewObject;
  CHECK_JVMTI(ourJVMTI->SetJNIFunctionTable(ourRedirectedJNIFunctions));
}
