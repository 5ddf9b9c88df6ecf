#include "instrument/ClassTransformation.h"

#include "db/DB.h"
#include "db/RMethod.h"
#include "instrument/ClassDiagnostics.h"
#include "instrument/ClassInstrumentation.h"
#include "instrument/NativeWrapping.h"
#include "instrument/ProbeSelection.h"
#include "instrument/WrappedClasses.h"
#include "options/AgentState.h"
#include "probes/ClassWeaver.h"
#include "probes/EmptyCallbacks.h"
#include "probes/MethodIdentity.h"
#include "probes/Probes.h"
#include "probes/WovenCalls.h"

TransformationResult ClassTransformation::run() {
  undoMarksOnFailure([this] { applyChanges(); });
  if (!myIsTooLarge && myIsChanged && !poolFits()) {
    logClass(myRequest.dottedName, "warning: resulting constant pool is too big");
    myIsTooLarge = true;
  }
  if (!myIsTooLarge) return myIsChanged ? TransformationResult::Changed : TransformationResult::Unchanged;

  clearMethodMarks();
  return myFitsWithProbesAlone ? TransformationResult::TooLargeWithTracing : TransformationResult::TooLarge;
}

void ClassTransformation::applyChanges() {
  if (myRequest.wrapNatives && wrapNativeMethods(myClass)) {
    myIsChanged = true;
    rememberWrappedClass(myRequest.className);
  }

  if (myRequest.inactiveProbe != nullptr) {
    myRequest.inactiveProbe->topProbe->hasBeenEmptied = true;
    makeProbeCallbackMethodsEmpty(*myRequest.inactiveProbe, myClass);
    myIsChanged = true;
    return;
  }

  const bool isWoven = weaveProbes();
  myIsChanged |= isWoven;

  const RString* callback = WovenCalls::callbackCallee(myRequest.isBootClass);
  if (myRequest.withTracingAndAllocation && callback != nullptr) {
    myFitsWithProbesAlone = isWoven && poolFits();
    myIsChanged |=
        instrumentForTracingAndAllocation(myClass, *callback, &myIsTooLarge, canInstrumentAllocations(), canTraceCpu());
    if (myIsTooLarge) logClass(myRequest.dottedName, "warning: bytecode too long after T&A");
  }
}

bool ClassTransformation::weaveProbes() {
  bool isWoven = false;
  for (const auto& probe : Probes::ourProbeDescriptors) {
    if (probe->probeClassName == myRequest.className) continue;
    const PatternSelection patterns = selectPatterns(*probe, myRequest.dottedName, myClass);
    if (patterns.included.isEmpty()) continue;
    // A class of another loader is woven with the probe once there is a forwarder for it.
    const RString* callee = WovenCalls::calleeOf(*probe, myRequest.isBootClass);
    if (callee == nullptr) continue;
    if (instrumentClassByProbeDescriptor(*probe, *callee, patterns.included, patterns.excluded, myClass)) {
      probe->hasBeenWoven = true;
      isWoven = true;
    }
  }
  return isWoven;
}

void ClassTransformation::clearMethodMarks() {
  for (const auto& method : myClass.getMethods()) {
    const int id = getMethodId(myClass, *method, method->isNative());
    RMethod::changeFlags(*notNull(ourMethodTable->findRow(id)), 0, METHOD_WOVEN_BY_PROBE | METHOD_INSTRUMENTED);
  }
}
