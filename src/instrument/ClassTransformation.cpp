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

TransformationResult ClassTransformation::run() {
  if (!knowsWhatTheLoaderReaches()) return TransformationResult::WaitsForAnswers;
  undoMarksOnFailure([this] { applyChanges(); });
  if (!myIsTooLarge && myIsChanged && !poolFits()) {
    logClass(myRequest.dottedName, "warning: resulting constant pool is too big");
    myIsTooLarge = true;
  }
  if (!myIsTooLarge) return myIsChanged ? TransformationResult::Changed : TransformationResult::Unchanged;

  clearMethodMarks();
  return myFitsWithProbesAlone ? TransformationResult::TooLargeWithTracing : TransformationResult::TooLarge;
}

bool ClassTransformation::knowsWhatTheLoaderReaches() const {
  if (myRequest.reach == nullptr || myRequest.inactiveProbe != nullptr) return true;
  for (const auto& probe : Probes::ourProbeDescriptors) {
    if (probe->probeClassName == myRequest.className) continue;
    if (!selectPatterns(*probe, myRequest.dottedName, myClass).included.isEmpty()) reachesAllThatItCalls(*probe);
  }
  if (myRequest.withTracingAndAllocation) reaches(LoaderReach::CALLBACK_CLASS);
  return !myRequest.reach->mayAsk();
}

// Asks all, so that every question comes at once. Not of the @InstanceOf type: that is most often a class of the
// program that is not loaded yet, and loading it now can need the class that is being defined, which its loader
// would then define a second time (LinkageError: duplicate class definition). The woven test resolves it once run.
bool ClassTransformation::reachesAllThatItCalls(const ProbeDescriptor& probe) const {
  const bool reachesProbe = reaches(probe.probeClassName);
  const bool reachesClock = !probe.methodTimeUsed || reaches(LoaderReach::CALLBACK_CLASS);
  return reachesProbe && reachesClock;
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

  if (myRequest.withTracingAndAllocation && reaches(LoaderReach::CALLBACK_CLASS)) {
    myFitsWithProbesAlone = isWoven && poolFits();
    myIsChanged |= instrumentForTracingAndAllocation(myClass, &myIsTooLarge, canInstrumentAllocations(), canTraceCpu());
    if (myIsTooLarge) logClass(myRequest.dottedName, "warning: bytecode too long after T&A");
  }
}

bool ClassTransformation::weaveProbes() {
  bool isWoven = false;
  for (const auto& probe : Probes::ourProbeDescriptors) {
    if (probe->probeClassName == myRequest.className) continue;
    const PatternSelection patterns = selectPatterns(*probe, myRequest.dottedName, myClass);
    if (patterns.included.isEmpty() || !reachesAllThatItCalls(*probe)) continue;
    if (instrumentClassByProbeDescriptor(*probe, patterns.included, patterns.excluded, myClass)) {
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
