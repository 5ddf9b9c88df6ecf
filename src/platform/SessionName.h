#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"

// A short word for the application that a command line starts: the simple name of the main class, the name of the
// jar or source file, or that of a known server. The parameters begin with the launcher; the values of launcher options
// and argument files ("@file") are passed over. The answer may be empty.
// recogniseOwnUi enables the names of Mirevantor's own user interface.
// No state; any thread, also before the agent has started.
RString getSessionNameByCommandLine(const RVectorSafe<RString>* parameters, bool recogniseOwnUi);
