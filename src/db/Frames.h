#pragma once

// The frame of the method that a probe was woven into: the first one above the nearest run of probe callbacks, or 0 if
// that run reaches the root. A frame that has no probe callback on its path is its own answer; one below 1 gives 0.
// Needs ourLock.
int findInstrumentedMethod(int frame);
