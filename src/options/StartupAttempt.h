#pragma once

#include <array>
#include <optional>

#include "foundation/RString.h"
#include "options/EnvironmentVariables.h"

// One try at loading the agent into a JVM that lives on if the try fails, and may be attached to again.
// Only while no agent is loaded.
//
//     StartupAttempt attempt;
//     ourOptions.initializeLogger(text);
//     ourCapabilities.set(CAP_ATTACHED);
//     if (load(text)) {
//         attempt.commit();
//     }
class StartupAttempt {
 public:
  // Puts back the defaults of ourOptions, the log settings, both state words, the probe activity modes and the
  // set-up for child JVMs, so that nothing of an earlier try is left.
  StartupAttempt();

  // Unless committed, restores the environment: refused options left there would kill every later child JVM.
  ~StartupAttempt();

  StartupAttempt(const StartupAttempt&) = delete;
  StartupAttempt& operator=(const StartupAttempt&) = delete;

  void commit() { myIsCommitted = true; }

 private:
  std::array<std::optional<RString>, VARIABLES_SET_BY_OPTIONS.size()> mySavedValues;  // no value: not set
  bool myIsCommitted = false;
};
