#pragma once

#include <cstdint>
#include <span>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// The table in which the agents of a machine, of all users and both word sizes, announce themselves. A marker holds a
// process id, a port, flags and a session name. No agent removes its own: whoever comes next sweeps away the dead.
//
// Any thread; no agent is needed. Every user can write the table, so it is not trusted; its mutex is each user's own,
// so that nobody can make the agents of another user wait, and agents of different users do not exclude each other.
// The table is "out of reach" if it cannot be attached, or if its mutex is not won within a few seconds; the log says
// so once.

// Creates or replaces the marker of this process; a long name is cut. Does nothing if the table is full or out of
// reach.
void createMarker(int port, int flags, const RString& sessionName);

// Appends pid, port and flags of each live marker that has a bit of the mask. False if the table is out of reach.
bool fillMarked(int mask, RVector<int>& out);

// Empty without a marker. Does not sweep, so it may name a process that has ended.
RString getSessionNameFromMarker(int pid);

// The ports of an inclusive range that no live marker claims at the time of construction; all of them if the table is
// out of reach. Whether one can be bound is another matter. A range of any size costs no memory.
class FreePorts {
 public:
  FreePorts(int from, int to);

  int64_t count() const { return myCount; }

  // The lowest ones, ascending. `out` is no longer than count().
  void fillFreePorts(std::span<int> out) const;

 private:
  const int myFrom;
  RVector<int> myClaimed;  // inside the range, ascending, each once
  int64_t myCount;
};
