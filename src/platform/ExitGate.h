#pragma once

#include <cstdint>

// The agent's own requests for a safepoint pass through here, and are refused while the JVM's exit settles: from the
// exiting thread's thread-end event, after the Java shutdown hooks, to the start of VMDeath. In that window HotSpot
// flushes the freed-object events, and a safepoint requested then can hang the JVM (agent/QuietExit.h). A collection
// cannot be held back; the agent's thread samples, captures, heap walks, retransformations and forced collections can.
// From VMDeath on only the thread that runs it passes, for the exit snapshot: a capture that another thread began
// before is refused at its next walk, so that the exit need not wait for all of it, and none begins.
//
// Any thread, no lock of ours taken, nothing waits but closeAndDrain.
namespace ExitGate {

// Lives across one such request. Throws JvmExitingException while the gate is closed: the request was made too late.
class Passage {
 public:
  Passage();
  ~Passage();
  Passage(const Passage&) = delete;
  Passage& operator=(const Passage&) = delete;
};

// Closes the gate, then waits until the passages that began before are over, for `limitMs` at most. Answers whether
// they were.
bool closeAndDrain(int64_t limitMs);

// Opens the gate to the calling thread alone, and closes it to the others if it was open (Runtime.halt skips the
// settling). For ever: the JVM is dead.
void openOnlyToThisThread();

// Opens the gate to every thread again. Only tests, which share one process, need this.
void open();

}  // namespace ExitGate
