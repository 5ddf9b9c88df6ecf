#pragma once

#include "foundation/Logger.h"
#include "foundation/RString.h"

// How an attempt to load the agent ended. At JVM start a failure is the exit status of the process; on attach it is
// the answer to the JVM. Scripts rely on the numbers.
enum class StartupResult : int {
  Ok = 0,
  InternalError = -1,  // on attach only
  NoJvmtiEnvironment = 1,
  Java5 = 2,
  InvalidOption = 3,
  JRockitJava5 = 4,
  OldIbmJava = 5,
  MissingCapabilities = 6,
  AlreadyLoaded = 7,  // on attach only: a load at JVM start goes on with the agent it has
  NoSupportArchive = 8,
  NoJniEnvironment = 9,
  JavaHalfRefusedAttach = 10,
  UnusableSnapshotDirectory = 11,  // on attach only: at JVM start the program runs on, and is told
  NothingAnAttachCanRecord = 12,   // on attach only: exceptions alone, which the JVM gives only to a load at its start
  OldJava6 = 15,
  FutureJava = 16,
  JavaHalfRefusedStart = 20,
  NoExtraEnvironment = 21,
  NoTaggingInExtraEnvironment = 22,
  NoJvmti = 23,
};

// Thrown by a step of the load sequence that cannot go on, once the user has been told why. agentLoadImpl catches it.
struct StartupRefusal {
  StartupResult result;
};

// Says "Cannot start: <reason>" in the log and on standard error.
inline void printCannotStart(const RString& reason) {
  Logger::message(concat("Cannot start: ", reason), stderr);
}

[[noreturn]] inline void refuseStart(StartupResult result, const RString& reason) {
  printCannotStart(reason);
  throw StartupRefusal{result};
}
