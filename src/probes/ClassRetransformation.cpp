#include "probes/ClassRetransformation.h"

#include "foundation/Logger.h"
#include "platform/ExitGate.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"

namespace {

RString describe(jvmtiError error) {
  return concat(static_cast<int>(error), ':', getJvmtiErrorName(error));
}

jvmtiError tryRetransform(JNIEnv* env, std::span<const jclass> classes) {
  const ExitGate::Passage passage;
  RedefinitionScope redefinition(env, static_cast<int>(classes.size()));
  const jvmtiError error = ourJVMTI->RetransformClasses(static_cast<jint>(classes.size()), classes.data());
  redefinition.succeeded = error == JVMTI_ERROR_NONE;
  return error;
}

// The JVM refuses a whole batch for one class that it cannot link, as when an optional library is absent, and does not
// say which. Halving finds those classes, and gets the others done.
void retransformAroundCulprits(JNIEnv* env, std::span<const jclass> refused, jvmtiError error) {
  if (error == JVMTI_ERROR_OUT_OF_MEMORY || error == JVMTI_ERROR_WRONG_PHASE) return;  // no class is to blame
  if (refused.size() == 1) {
    return Logger::message(
        concat("warning: class cannot be retransformed: ", getClassNameJVMTI(refused[0], "?"), ": ", describe(error)));
  }
  const size_t middle = refused.size() / 2;
  for (const std::span<const jclass> half : {refused.first(middle), refused.subspan(middle)}) {
    const jvmtiError errorOfHalf = tryRetransform(env, half);
    if (errorOfHalf == JVMTI_ERROR_NONE) continue;
    cleanupAfterRetransformClassesFailure(env);
    retransformAroundCulprits(env, half, errorOfHalf);
  }
}

}  // namespace

bool shouldNeverRetransform(const RString& className) {
  // Since Java 21 no number follows "$$Lambda".
  if (!className.startsWith("java.lang.invoke.LambdaForm") && !className.contains("$$Lambda")) return false;
  Logger::message(concat("warning: special class will not be retransformed: ", className));
  return true;
}

bool isModifiableClass(jclass type) {
  jboolean isModifiable = JNI_FALSE;
  CHECK_JVMTI(ourJVMTI->IsModifiableClass(type, &isModifiable));
  if (isModifiable != JNI_TRUE) return false;

  // The JVM calls a class whose initialiser has failed modifiable, and refuses it all the same.
  jint status = 0;
  CHECK_JVMTI(ourJVMTI->GetClassStatus(type, &status));
  return (status & JVMTI_CLASS_STATUS_ERROR) == 0;
}

RString retransformClasses(const NoLock&, JNIEnv* env, std::span<const jclass> classes, const RString& failurePrefix,
                           const char* errorLabel) {
  const jvmtiError error = tryRetransform(env, classes);
  if (error == JVMTI_ERROR_NONE) return {};

  RString failure = concat(failurePrefix, errorLabel, describe(error));
  Logger::message(failure);
  cleanupAfterRetransformClassesFailure(env);
  if (!classes.empty()) retransformAroundCulprits(env, classes, error);
  return failure;
}
