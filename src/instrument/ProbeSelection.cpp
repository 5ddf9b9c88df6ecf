/*
 * Matches classes against the registered probes, by the probe's own class name, by name pattern
 * and by annotation.
 */
#include "instrument/ProbeSelection.h"

#include "probes/ProbeNames.h"
#include "probes/Probes.h"

const ProbeDescriptor* findInactiveProbe(const RString& className) {
  for (const auto& probe : Probes::ourProbeDescriptors) {
    // The first descriptor with this class name decides: if its top probe is on, the answer is
    // null without a look at the rest.
    if (probe->probeClassName == className) return probe->topProbe->isOff() ? probe.get() : nullptr;
  }
  return nullptr;
}

bool isNamedByProbe(const RString& dottedName) {
  for (const auto& probe : Probes::ourProbeDescriptors) {
    if (isSameClassName(probe->probeClassName, dottedName)) continue;
    for (int i = 0; i < probe->patternCount(); i++) {
      if (!probe->excludingFlags[i] && Probes::isProbeApplicable(dottedName, probe->classPatterns[i])) return true;
    }
  }
  return false;
}

PatternSelection selectPatterns(const ProbeDescriptor& probe, const RString& dottedName, const ClassFile& classFile) {
  PatternSelection selection;
  for (int i = 0; i < probe.patternCount(); i++) {
    // Index i runs through parallel lists of patterns, annotations and flags. The CPU tracing
    // probe has all its patterns selected, untested.
    if (probe.isCpuTracingSupport || (Probes::isProbeApplicable(dottedName, probe.classPatterns[i]) &&
                                      classFile.hasMatchingAnnotation(probe.classAnnotationPatterns[i]))) {
      (probe.excludingFlags[i] ? selection.excluded : selection.included).push(i);
    }
  }
  return selection;
}
