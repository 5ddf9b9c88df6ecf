#pragma once

#include <array>
#include <cstdint>

#include "foundation/RString.h"
#include "foundation/RStringMap.h"

// The Java half passes and receives these numbers.
enum class PROBE_ACTIVITY_MODE : int32_t {
  Disabled = -1,  // not registered at start-up
  Off = 0,
  On = 1,
  Auto = 2,  // on while isModeAutoProbesActive()
};

// The probe classes to register at start-up, by dotted name and in that order, with the mode each starts in.
// Holds no patterns and no Disabled; an absent name reads as On.
// Changed through Options while the agent loads; read without a lock afterwards.
extern RStringMap<PROBE_ACTIVITY_MODE>& ourProbe2ActivityMode;

// The build-monitoring probes, which are registered unless an option says otherwise.
inline constexpr std::array ourBuiltInProbes{
    "com.quorvex.probes.mirevantor.Ant",        "com.quorvex.probes.mirevantor.Gradle",
    "com.quorvex.probes.mirevantor.JUnitTests", "com.quorvex.probes.mirevantor.Maven",
    "com.quorvex.probes.mirevantor.Processes",  "com.quorvex.probes.mirevantor.ShutdownHook",
    "com.quorvex.probes.mirevantor.TestNG",     "com.quorvex.probes.mirevantor.Threads",
};

// A name that starts with '.' belongs to the package of the built-in probes; any other stays as it is.
RString expandShortProbeName(const RString& name);
