#pragma once

// Sleeps on one of the agent's JVM threads. Needs ourJVMTI; no lock may be held.
//
// An exiting HotSpot waits up to 300 ms for threads that are running native code, and to the JVM r_sleep_ms is just
// that. Here the thread counts as blocked, and the exit goes ahead at once.
void sleepOnAgentThread(int ms);
