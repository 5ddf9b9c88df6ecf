#pragma once

#include "options/AgentState.h"
#include "options/StartupSettings.h"

// What holds at every start, before the first item is read. Items may change the settings and ourStatus again, but
// none gives a capability back.
void applyForcedSettings(StartupSettings& settings, StateWord& capabilities);
