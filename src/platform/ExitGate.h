#pragma once

#include <cstdint>

// The agent's own requests for a safepoint pass through here, and are refused while the JVM's exit settles: from the
// exiting thread's thread-end event, after the Java shutdown hooks, to the start of VMDeath. In that window HotSpot
// flushes the freed-object events, and a safepoint requested then can hang the JVM (agent/QuietExit.h). A collection
// cannot be held back; the agent's thread samples, captures, heap walks, retransformations and forced collections can.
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

void open();

}  // namespace ExitGate
