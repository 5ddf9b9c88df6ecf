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
