/*
 * Decides whether the native methods of a class are to be wrapped, so that a redefinition gets the
 * same set of methods as the loaded class has. Names remembered at wrapping time serve as a first
 * filter, and the methods that JVMTI lists for the class then settle the matter.
 */
#include "instrument/WrappedClasses.h"

#include <algorithm>

#include "classfile/Format.h"
#include "foundation/Immortal.h"
#include "instrument/ClassDiagnostics.h"
#include "options/Options.h"
#include "platform/JvmtiUtils.h"

RStringSet& ourNamesOfClassesWithWrappedNatives = immortal<RStringSet>();

namespace {

bool hookHasSeenEveryClass() {
  return !isAttached() && !ourIsJava9orNewer;
}

bool isWrappedNative(jmethodID method) {
  jint modifiers = 0;
  CHECK_JVMTI(ourJVMTI->GetMethodModifiers(method, &modifiers));
  // The method that callers see lost its native flag when it was wrapped; the prefixed one beside
  // it carries the flag now.
  if ((modifiers & ACC_NATIVE) == 0) return false;

  JvmtiMemory<char> name;
  CHECK_JVMTI(ourJVMTI->GetMethodName(method, name.out(), nullptr, nullptr));
  return RString(notNull(name.get())).contains(ourNativeMethodPrefix.c_str());
}

// The name alone does not tell: another loader may have a class of that name.
bool hasWrappedNatives(jclass type, const RString& className) {
  jint count = 0;
  JvmtiMemory<jmethodID> methods;
  const jvmtiError error = ourJVMTI->GetClassMethods(type, &count, methods.out());
  // The methods of a class that is not linked yet cannot be listed, so the name has to do.
  const bool isUnprepared = error == JVMTI_ERROR_CLASS_NOT_PREPARED;
  if (error != JVMTI_ERROR_NONE && !isUnprepared) {
    if (shouldDebugBCI()) {
      Logger::message(
          concat("warning: h_w_m: redefining ", className, ": failed to obtain methods: ", static_cast<int>(error)));
    }
    return false;
  }

  const bool isWrapped = isUnprepared || std::ranges::any_of(methods.first(count), isWrappedNative);
  if (shouldDebugBCI()) Logger::message(concat("h_w_m: redefining ", className, ": shouldWrap=", isWrapped ? 1 : 0));
  return isWrapped;
}

}  // namespace

bool shouldWrapNatives(JNIEnv* env, jclass classBeingRedefined, const RString& className) {
  if (ourOptions.settings().nativeWrappingOff) return false;
  // If no class has escaped the hook, a redefined class was offered for wrapping when it was
  // loaded, so it is treated alike again.
  if (classBeingRedefined == nullptr || hookHasSeenEveryClass()) return true;
  if (!ourNamesOfClassesWithWrappedNatives.contains(className)) return false;
  notNull(env);
  return hasWrappedNatives(classBeingRedefined, className);
}

void rememberWrappedClass(const RString& className) {
  // In this case shouldWrapNatives answers before it consults the names.
  if (hookHasSeenEveryClass()) return;
  if (logsEachClass()) Logger::message(concat("h_w_m: remember wrapped: ", className));
  ourNamesOfClassesWithWrappedNatives.add(className);
}
