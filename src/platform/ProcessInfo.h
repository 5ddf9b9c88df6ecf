#pragma once

#include <cstdint>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// Facts about processes and the host, mostly from /proc. Any thread. Nothing is logged; a text that cannot be had
// is empty.

// Read once per process.
int r_getpid();

// False only if there is certainly no such process, whoever owns it and however /proc is mounted.
bool processExists(int pid);

RString getHostNameImpl();
// Read once per process.
const RString& getHostName();

// Whether a thread of this process is in an interruptible sleep, as in a wait for a lock or an event, or has ended;
// false while it runs, waits for a processor or sleeps uninterruptibly, and false if its entry cannot be read. Where
// /proc shows no such thread at all, as when it is not mounted, the thread counts as ended.
bool isOwnThreadAsleepOrGone(int64_t nativeID);

// Virtual and resident size of this process in bytes; -1 if /proc cannot be read.
int64_t getProcessMemoryUsage();
int64_t getProcessPhysicalMemoryUsage();

int64_t getSystemPhysicalMemorySize();

RString getExecutablePath(int pid);
// The name of the user who owns the process.
RString getProcessOwnerUnix(int pid);

// Fills an empty vector with the non-empty arguments of a process, the launcher first.
void getCommandLineParameters(RVectorSafe<RString>* out, int pid);
void getCommandLineParameters(RVectorSafe<RString>* out);

// About the machine, not this process. Runs a command on every call.
bool is64BitMachine();
