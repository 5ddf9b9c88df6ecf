#include "options/StartupAttempt.h"

#include <cstdlib>

#include "foundation/Logger.h"
#include "options/AgentState.h"
#include "options/Mirevantor.h"
#include "options/Options.h"
#include "options/ProbeActivity.h"

StartupAttempt::StartupAttempt() {
  // The state words come first: the defaults of the options depend on CAP_ATTACHED.
  ourStatus.assign(INITIAL_STATUS);
  ourCapabilities.assign(INITIAL_CAPABILITIES);
  ourOptions.resetToDefaults();
  ourProbe2ActivityMode.clear();
  Mirevantor::forgetSetUp();
  Logger::resetSettings();

  for (size_t i = 0; i < mySavedValues.size(); i++) {
    if (const char* value = std::getenv(VARIABLES_SET_BY_OPTIONS[i])) {
      mySavedValues[i] = value;
    }
  }
}

StartupAttempt::~StartupAttempt() {
  if (myIsCommitted) {
    return;
  }
  // Not through r_setenv: its log line could throw, perhaps while another exception unwinds.
  for (size_t i = 0; i < mySavedValues.size(); i++) {
    if (const std::optional<RString>& value = mySavedValues[i]) {
      setenv(VARIABLES_SET_BY_OPTIONS[i], value->c_str(), 1);
    } else {
      unsetenv(VARIABLES_SET_BY_OPTIONS[i]);
    }
  }
}
