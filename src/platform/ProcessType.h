#pragma once

#include "foundation/RString.h"

// Which program another process runs. Any thread; nothing is logged.

// The numbers reach Java.
enum class ProcessType {
  Bits32 = 32,
  Bits64 = 64,
  NoProgram = -1,
  CannotOpen = -2,
  NotElf = -3,
  UnknownElfClass = -4,
};

// The executable or, where that is hidden, the first word of the command line. Empty if there is neither.
RString getProcessPath(int pid);

ProcessType getProcessType(int pid);
