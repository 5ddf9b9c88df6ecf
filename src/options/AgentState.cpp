/*
 * Holds the two state words, constant-initialized and so ready before dynamic initializers run.
 */
#include "options/AgentState.h"

#include <cstdlib>

constinit StateWord ourStatus{INITIAL_STATUS};
constinit StateWord ourCapabilities{INITIAL_CAPABILITIES};

void doExit(int status) {
  std::exit(status);
}
