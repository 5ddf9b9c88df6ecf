#include "options/ProbeActivity.h"

#include "foundation/CommonUtils.h"
#include "foundation/Immortal.h"
#include "options/Options.h"

RStringMap<PROBE_ACTIVITY_MODE>& ourProbe2ActivityMode =
    immortal<RStringMap<PROBE_ACTIVITY_MODE>>(PROBE_ACTIVITY_MODE::On);

RString expandShortProbeName(const RString& name) {
  return name.startsWith(".") ? concat("com.quorvex.probes.mirevantor", name) : name;
}

void Options::addProbe(const RString& className) {
  ourProbe2ActivityMode.put(className, PROBE_ACTIVITY_MODE::On);
}

void Options::removeProbe(const RString& className) {
  ourProbe2ActivityMode.remove(className);
}

void Options::setProbeActivityMode(const RString& nameOrPattern, PROBE_ACTIVITY_MODE mode) {
  if (!nameOrPattern.contains("*") && mode != PROBE_ACTIVITY_MODE::Disabled) {
    addProbe(nameOrPattern);
  }

  for (int i = ourProbe2ActivityMode.size() - 1; i >= 0; i--) {
    const RString& className = ourProbe2ActivityMode.keyAt(i);
    if (!wildcardMatchRS(nameOrPattern, className)) {
      continue;
    }
    if (mode == PROBE_ACTIVITY_MODE::Disabled) {
      ourProbe2ActivityMode.removeAt(i);
    } else {
      ourProbe2ActivityMode.put(className, mode);
    }
  }
}

void Options::addBuiltInProbes() {
  for (const char* className : ourBuiltInProbes) {
    addProbe(className);
  }
}

void Options::removeBuiltInProbes() {
  for (const char* className : ourBuiltInProbes) {
    removeProbe(className);
  }
}
