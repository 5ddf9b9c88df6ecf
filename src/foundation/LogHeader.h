#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"

// The facts about the process and the system that start every log file, one message each.
RVectorSafe<RString> getLogHeaderFacts(bool withProcessListing);

// Two lines: the process id, then the id again with the command line.
RString getDebugPSMessage();
