#pragma once

#include <gmock/gmock.h>

#include <cstdlib>
#include <string>

#include "options/Options.h"
#include "options/StartupAttempt.h"
#include "support/LogCapture.h"

// The process as the agent finds it at load, with none of our variables in the environment and a log of its own.
class StartupFixture : public testing::Test {
 protected:
  StartupFixture() {
    for (const char* name : VARIABLES_SET_BY_OPTIONS) unsetenv(name);
    for (const char* name : {ZFX_STARTUP_OPTIONS_PRE, ZFX_STARTUP_OPTIONS_POST}) unsetenv(name);
  }

  static std::string variable(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "<unset>";
  }

  StartupAttempt myAttempt;
  LogCapture myLog;
};
