#include "probes/AutoProbes.h"

#include "db/EventTableOperations.h"
#include "foundation/Logger.h"
#include "probes/Probes.h"

void clearAutoProbeEvents(const LockHolder&) {
  RString report = "Events from Auto probes cleared:\n";
  for (const TopProbe* probe : Probes::ourTopProbes) {
    if (probe->mode == PROBE_ACTIVITY_MODE::Auto) report.append(clearEventTablesByIds(probe->eventTableIndices));
  }
  Logger::message(report);
}

void retransformAutoProbes(const NoLock&, JNIEnv* env) {
  RVectorSafe<RString> classNames;
  {
    const LockHolder lock(&ourLock);
    for (const TopProbe* probe : Probes::ourTopProbes) {
      if (probe->mode == PROBE_ACTIVITY_MODE::Auto) appendProbeClassNames(*probe, &classNames);
    }
  }
  if (classNames.isEmpty()) {
    Logger::message("No probes with activity mode 'Auto' found - nothing to retransform");
  } else {
    Logger::message(Probes::retransformProbes(env, classNames));
  }
}
