#pragma once

#include <jvmti.h>

// What the main environment asks of the JVM. Both run while the agent loads, and leave their findings in
// ourCapabilities.

// What the JVM offers. Comes before the options, which are checked against CAP_HEAP_SAMPLING.
jvmtiCapabilities readPotentialCapabilities();

// Asks for all that the agent needs and for what it can use of the offer. Throws StartupRefusal if the JVM declines.
void requestCapabilities(const jvmtiCapabilities& offered);
