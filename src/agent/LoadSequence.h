#pragma once

#include <jni.h>

#include "agent/StartupResult.h"
#include "foundation/RString.h"

// Sets the agent up in a starting JVM or, if CAP_ATTACHED is set, in a running one. Answers Ok at once if the agent is
// already loaded. A refusal has been explained to the user when it is returned, and an internal error is thrown.
// Neither undoes anything; a later call reuses the database. Runs on the thread that loads the agent.
StartupResult agentLoadImpl(JavaVM* vm, const RString& options);
