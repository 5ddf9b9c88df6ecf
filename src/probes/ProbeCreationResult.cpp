#include "probes/ProbeCreationResult.h"

#include "foundation/CommonUtils.h"
#include "foundation/Logger.h"
#include "options/Options.h"
#include "probes/ProbeNames.h"

void ProbeCreationResult::addError(const RString& text) {
  errors.push(concat("Error: ", text));
}

void ProbeCreationResult::addError(const RString& className, const RString& text) {
  addError(concat("probe class ", className, ": ", text));
}

void ProbeCreationResult::addError(const RString& className, const RString& methodName, const RString& text) {
  addError(concat(className, ", method ", methodName), text);
}

void ProbeCreationResult::addError(const RString& className, const RString& methodName, int parameter,
                                   const RString& text) {
  addError(className, concat(methodName, ", parameter #", parameter + 1), text);
}

RString ProbeCreationResult::getAllErrors() const {
  return joinArray(&errors);
}

RString ProbeCreationResult::getScannedClasses() const {
  return joinTexts(scannedClasses, ", ");
}

void ProbeCreationResult::moveDescriptorsTo(RVector<std::unique_ptr<ProbeDescriptor>>& registry) {
  for (const auto& descriptor : descriptors) {
    if (!myRegisteredProbes.contains(descriptor->topProbe)) myRegisteredProbes.push(descriptor->topProbe);
  }
  registry.reserve(registry.size() + descriptors.size());
  for (auto& descriptor : descriptors) registry.push(std::move(descriptor));
  descriptors.clear();
}

void ProbeCreationResult::logRegisteredProbeClasses() const {
  static const bool listsClasses = ourOptions.isDebug("bci");

  RString message = concat("Successfully registered probes: ", myRegisteredProbes.size());
  for (const TopProbe* probe : myRegisteredProbes) {
    message.appendAll("\n  Registered: ", getProbeClassSignatureForLog(probe->name.replace('.', '/')));
    if (!listsClasses) continue;

    const LockHolder lock(&ourLock);
    for (const ProbeDescriptor* descriptor : probe->descriptors) {
      message.appendAll("\n    class: ", getProbeClassSignatureForLog(descriptor->probeClassName));
    }
  }
  Logger::message(message.replace('/', '.'));
}

void ProbeCreationResult::logMissingInnerClassesWarning() const {
  for (const RString& name : innerClassNames) {
    if (!scannedClasses.contains(name)) Logger::message(concat("warning: missing inner class: ", name));
  }
}

RString ProbeCreationResult::getProbeClassSignatureForLog(const RString& signature) {
  return replaceAll(signature, "com/quorvex/probes/builtin/", ".");
}

RString joinArray(const RVectorSafe<RString>* items) {
  return joinTexts(*notNull(items), "\n");
}
