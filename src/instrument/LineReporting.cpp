/*
 * Decides which methods report the lines of their calls, and has classes with large methods
 * instrumented again. The per-method check records the class of a large method in
 * ourClassesWithLargeMethods, and retransformClassesWithLargeMethods later matches the loaded
 * classes against that set by full name. The check relies on its caller to hold ourLock, while the
 * retransformation takes the lock itself, briefly, and has released it before it calls
 * retransformClasses.
 */
#include "instrument/LineReporting.h"

#include "foundation/SignatureUtil.h"
#include "instrument/ClassDiagnostics.h"
#include "options/Options.h"
#include "platform/JvmtiReferences.h"
#include "probes/ClassRetransformation.h"
#include "probes/MethodIdentity.h"
#include "probes/ProbeNames.h"

namespace {

constexpr int DEFAULT_LARGE_METHOD_LENGTH = 2048;

bool wantsJspLines() {
  static const bool isWanted = ourOptions.isInternalOption("_jsp_with_lines");
  return isWanted;
}

bool isJspService(const MethodInfo& method) {
  return method.getName() == "_jspService" &&
         method.getDescriptor() == "(Ljavax/servlet/http/HttpServletRequest;Ljavax/servlet/http/HttpServletResponse;)V";
}

// An initialiser runs once, so it would not be compiled anyway.
bool isLarge(const MethodInfo& method) {
  static const int threshold = ourOptions.getInternalInt("_tracing_clt", DEFAULT_LARGE_METHOD_LENGTH);
  return method.getCodeAttribute()->getCodeLength() >= threshold && method.getName() != "<clinit>";
}

// False if the lines could not be added later.
bool rememberLargeMethod(const ClassFile& classFile, const MethodInfo& method) {
  const RString className = SignatureUtil::convertInternalNameToFullName(classFile.getSignature());
  if (shouldNeverRetransform(className)) return false;
  ourClassesWithLargeMethods.add(className);
  Logger::message(concat(isTracing() ? "tracing=on" : "tracing=off", ": large method: ",
                         method.getCodeAttribute()->getCodeLength(), ' ', describeMethod(classFile, method)));
  return true;
}

bool hasLargeMethods() {
  const LockHolder lock(&ourLock);
  return ourClassesWithLargeMethods.count() > 0;
}

GlobalClasses selectClassesWithLargeMethods(JNIEnv* env, RVectorSafe<RString>& names) {
  GlobalClasses selected(env);
  // The loaded classes are listed before ourLock is taken, so the lock covers only the matching.
  const LoadedClasses loaded(env);
  const LockHolder lock(&ourLock);
  for (const jclass type : loaded) {
    RString name = getClassNameJVMTI(type, nullptr);
    if (!ourClassesWithLargeMethods.contains(name) || !isModifiableClass(type)) continue;
    selected.push(type);
    // Moved only here, after the lookup above has used the name.
    names.push(std::move(name));
  }
  return selected;
}

}  // namespace

bool areLineNumbersDisabled() {
  static const bool isDisabled = ourOptions.isInternalOption("_tracing_disable_lines") || ourIsJRockit;
  return isDisabled;
}

bool shouldReportLines(const ClassFile& classFile) {
  const RString* superName = classFile.getSuperClassSignature();
  // A class without a superclass has a null name here and reports lines.
  if (superName == nullptr || *superName != "org/apache/jasper/runtime/HttpJspBase" || wantsJspLines()) return true;
  verboseMessage(
      concat("-lines (jsp_class): ", SignatureUtil::convertInternalNameToFullName(classFile.getSignature())));
  return false;
}

bool shouldReportLines(const ClassFile& classFile, const MethodInfo& method) {
  if (areLineNumbersDisabled() || notNull(method.getCodeAttribute())->getLineNumberTable() == nullptr) return false;
  // The order matters: the class is recorded even while tracing is on, so that it can be found
  // once tracing ends. With the default threshold and tracing off, a method of 2048 bytes loses
  // its lines, while one of 2047 goes on to the JSP check, as does a large one whose class must
  // never be retransformed.
  if (isLarge(method) && rememberLargeMethod(classFile, method) && !isTracing()) return false;
  if (!isJspService(method) || wantsJspLines()) return true;
  verboseMessage(concat("-lines (jsp_method): ", describeMethod(classFile, method)));
  return false;
}

void retransformClassesWithLargeMethods(JNIEnv* env) {
  // Spares the walk over all loaded classes when no large method has been recorded.
  if (!hasLargeMethods()) return;
  RVectorSafe<RString> names;
  const GlobalClasses classes = selectClassesWithLargeMethods(env, names);
  if (classes.isEmpty()) return;

  Logger::message(concat("Retransform LMC: ", names.size(), sortedLines(names)));
  if (retransformClasses(NoLock(), env, classes.all(), "warning: retransform LMC failed: ", "return_code=").isEmpty()) {
    Logger::message("Retransform LMC completed");
  }
}
