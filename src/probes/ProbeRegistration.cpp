#include "probes/ProbeRegistration.h"

#include "foundation/Logger.h"
#include "options/AgentState.h"
#include "platform/JNIUtils.h"
#include "probes/ProbeNames.h"
#include "probes/Probes.h"
#include "probes/WovenCalls.h"

namespace {

// Logs the outcome, and answers the errors.
RString report(const ProbeCreationResult& result) {
  if (result.isOK()) result.logRegisteredProbeClasses();
  RString errors = result.getAllErrors();
  Logger::message(errors);
  return errors;
}

RString registerNamed(const RVectorSafe<RString>& names, PROBE_STATUS status) {
  ProbeCreationResult result;
  Probes::createProbeDescriptors(&names, status, &result);
  if (result.isOK()) Probes::addProbes(&result);
  return report(result);
}

void forgetEarlierAttach() {
  const LockHolder lock(&ourLock);
  Probes::ourProbeDescriptors.clear();
  for (TopProbe* probe : Probes::ourTopProbes) probe->mode = ourProbe2ActivityMode.get(probe->name);
}

}  // namespace

void registerStartupProbes() {
  forgetEarlierAttach();
  RVectorSafe<RString> names;
  for (int i = 0; i < ourProbe2ActivityMode.size(); i++) names.push(ourProbe2ActivityMode.keyAt(i));
  if (names.isEmpty()) return;
  // A registration is all or nothing, so one class that the options misname costs every probe, the built-in ones too.
  const RString errors = registerNamed(names, isAttached() ? PROBE_ADDED : PROBE_APPLIED);
  if (!errors.isEmpty()) {
    Logger::message(concat("warning: no probe was registered, and the program runs without them:\n", errors), stderr);
  }
}

RString registerProbesByName(JNIEnv* env, const RVectorSafe<RString>& names) {
  if (names.isEmpty()) return {};
  if (RString errors = registerNamed(names, PROBE_ADDED); !errors.isEmpty()) return errors;
  WovenCalls::makeForwarders(env);
  return Probes::retransformClassesForChangedProbes(env, "registerByName", false);
}

void unregisterProbes(JNIEnv* env, const RVectorSafe<RString>& names) {
  if (names.isEmpty()) return;

  RVectorSafe<RString> removed;
  bool mustRetransform = false;
  for (const RString& name : names) mustRetransform |= Probes::removeProbes(name, &removed);
  if (mustRetransform) Probes::retransformClassesForChangedProbes(env, "unregister", false);
  WovenCalls::letGoOfUnregistered(env);

  const RString lines = ProbeCreationResult::getProbeClassSignatureForLog(sortedLines(removed, "Unregistered: "));
  Logger::message(concat("Unregistered probe classes: ", removed.size(), lines).replace('/', '.'));
}

void BytecodeRegistration::addClass(RVector<unsigned char> bytes) {
  RString className;
  Probes::createProbeDescriptor(&bytes, PROBE_ADDED, &myResult, &className);
  if (myDefines && myResult.isOK()) myDefinitions.push({std::move(className), std::move(bytes)});
}

void BytecodeRegistration::endGroup() {
  if (myResult.isOK() && myResult.descriptors.size() == myDescriptorsBeforeGroup) {
    myResult.addError(concat("no probes found in classes: ", myResult.getScannedClasses()));
  }
  myResult.logMissingInnerClassesWarning();
  myDescriptorsBeforeGroup = myResult.descriptors.size();
  myResult.scannedClasses.clear();
  myResult.innerClassNames.clear();
}

RString BytecodeRegistration::finish(JNIEnv* env, bool skipRetransform) {
  // Registered first, so that the hook knows a class for a probe's own when it is defined.
  if (myResult.isOK()) Probes::addProbes(&myResult);
  if (myResult.isOK()) defineClasses(env);
  WovenCalls::makeForwarders(env);
  if (RString errors = report(myResult); !errors.isEmpty() || skipRetransform) return errors;
  return Probes::retransformClassesForChangedProbes(env, "registerByBytecode", false);
}

void BytecodeRegistration::defineClasses(JNIEnv* env) {
  for (const auto& [className, bytes] : myDefinitions) {
    const auto* data = reinterpret_cast<const jbyte*>(bytes.data());
    const LocalRef defined(env, env->DefineClass(className.c_str(), nullptr, data, bytes.size()));
    if (const LocalRef failure(env, env->ExceptionOccurred()); failure) {
      env->ExceptionClear();
      return myResult.addError(className, concat("DefineClass exception: ", getExceptionMessage(env, failure.get())));
    }
  }
}
