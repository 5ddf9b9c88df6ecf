#include "probes/ClassRetransformation.h"

#include "foundation/Logger.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"

bool shouldNeverRetransform(const RString& className) {
  // Since Java 21 no number follows "$$Lambda".
  if (!className.startsWith("java.lang.invoke.LambdaForm") && !className.contains("$$Lambda")) return false;
  Logger::message(concat("warning: special class will not be retransformed: ", className));
  return true;
}

bool isModifiableClass(jclass type) {
  jboolean isModifiable = JNI_FALSE;
  CHECK_JVMTI(ourJVMTI->IsModifiableClass(type, &isModifiable));
  return isModifiable == JNI_TRUE;
}

RString retransformClasses(const NoLock&, JNIEnv* env, std::span<const jclass> classes, const RString& failurePrefix,
                           const char* errorLabel) {
  const jvmtiError error = ourJVMTI->RetransformClasses(static_cast<jint>(classes.size()), classes.data());
  if (error == JVMTI_ERROR_NONE) return {};

  RString failure = concat(failurePrefix, errorLabel, static_cast<int>(error), ':', getJvmtiErrorName(error));
  Logger::message(failure);
  cleanupAfterRetransformClassesFailure(env);
  return failure;
}
