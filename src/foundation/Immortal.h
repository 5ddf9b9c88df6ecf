#pragma once

#include <utility>

// Builds a process-wide object that is never destroyed, because JVM threads keep calling the agent during exit():
//
//   RLock& ourLock = immortal<RLock>("ourLock");
//
// Globals of different files are built in no particular order, so such an initialiser must not use another.
template <typename T, typename... Arguments>
T& immortal(Arguments&&... arguments) {
  return *new T(std::forward<Arguments>(arguments)...);
}
