#include "instrument/ClassInstrumentation.h"

#include "db/DB.h"
#include "db/RMethod.h"
#include "foundation/SignatureUtil.h"
#include "instrument/ClassDiagnostics.h"
#include "instrument/LineReporting.h"
#include "instrument/MethodInstrumentation.h"
#include "options/Options.h"
#include "probes/MethodIdentity.h"
#include "probes/Probes.h"
#include "probes/TrivialMethods.h"
#include "threads/Filter.h"

namespace {

// Were Object.finalize() not empty, every object would be finalised.
bool mustStayAsItIs(const ClassFile& classFile, const MethodInfo& method) {
  return classFile.getSignature() == "java/lang/Object" &&
         (method.getName() == "<clinit>" || method.getName() == "finalize");
}

RString withDescriptor(const RString& className, const MethodInfo& method) {
  return concat(className, ' ', method.getName(), ' ', method.getDescriptor());
}

bool isWorthInstrumenting(const RString& dottedName, const MethodInfo& method) {
  int reason = 0;
  const bool isSkipped = shouldSkipInstrumentationForTracingAndAllocation(method, &reason);
  if (shouldDebugBCI()) {
    const RString verdict = isSkipped ? RString("-skip (should_skip): ") : concat("bci_TA (", reason, "): ");
    Logger::message(concat(verdict, withDescriptor(dottedName, method)));
  }
  return !isSkipped;
}

bool isFiltered(ClassFile& classFile, const RString& dottedName, const MethodInfo& method) {
  const RString parameters = SignatureUtil::convertMethodSignatureToParameters(method.getDescriptor());
  if (!notNull(Probes::ourBCIFilter)->isFilteredMethod(dottedName, method.getName(), parameters)) return false;
  const RString message = concat("-skip (bci_filter): ", describeMethod(classFile, method));
  if (classFile.loggedMessages.add(message)) Logger::message(message);
  return true;
}

bool instrumentWithFallback(int methodId, ClassFile& classFile, MethodInfo& method, CallbackRefs refs, bool alloc,
                            bool tracing) {
  if (instrumentForTracingAndAllocationImpl(methodId, classFile, method, refs, alloc, tracing)) return true;

  const RString name = withDescriptor(classFile.getSignature(), method);
  if (std::exchange(refs.line, CallbackRefs::NONE) != CallbackRefs::NONE) {
    Logger::message(concat("warning: resulting bytecode is too long, trying a fallback: ", name));
    if (instrumentForTracingAndAllocationImpl(methodId, classFile, method, refs, alloc, tracing)) return true;
  }
  Logger::message(concat("warning: cannot instrument method because resulting bytecode is too long: ", name));
  return false;
}

}  // namespace

bool switchesCarrierThreads(const RString& className) {
  return className.startsWith("java/lang/VirtualThread") || className.startsWith("jdk/internal/vm/Continuation");
}

bool instrumentForTracingAndAllocation(ClassFile& classFile, std::string_view callee, bool* tooLong, bool alloc,
                                       bool tracing) {
  if ((!alloc && !tracing) || switchesCarrierThreads(classFile.getSignature())) return false;
  const RString dottedName = SignatureUtil::convertInternalNameToFullName(classFile.getSignature());
  const CallbackRefs refs = CallbackRefs::addTo(classFile, shouldReportLines(classFile), callee);

  bool isChanged = false;
  for (const auto& method : classFile.getMethods()) {
    if (method->getCodeAttribute() == nullptr || mustStayAsItIs(classFile, *method)) continue;
    if (!isWorthInstrumenting(dottedName, *method) || isFiltered(classFile, dottedName, *method)) continue;

    const int id = getMethodId(classFile, *method, method->isNative());
    if (!instrumentWithFallback(id, classFile, *method, refs, alloc, tracing)) {
      *tooLong = true;
      return false;
    }
    RMethod::changeFlags(requireDB().myMethodTable.changeRow(id), METHOD_INSTRUMENTED);
    isChanged = true;
  }
  return isChanged;
}
