#include "probes/Probes.h"

#include <memory>

#include "foundation/Immortal.h"

RVector<TopProbe*>& Probes::ourTopProbes = immortal<RVector<TopProbe*>>();

TopProbe* Probes::findOrCreateTopProbe(const RString& probeClassName) {
  RString name = probeClassName.replace('/', '.');
  if (const int inner = name.indexOf('$'); inner >= 0) name = name.substring(0, inner);

  for (TopProbe* probe : ourTopProbes) {
    if (probe->name == name) return probe;
  }
  std::unique_ptr<TopProbe> created(new TopProbe{name, ourProbe2ActivityMode.get(name)});
  ourTopProbes.push(created.get());
  return created.release();
}
