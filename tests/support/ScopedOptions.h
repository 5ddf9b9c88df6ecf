#pragma once

#include <gtest/gtest.h>

#include "options/Options.h"

// Gives ourOptions these items for the length of a unit test. The forced settings do not run, and the state words, the
// probes and the environment stay as they are.
class ScopedOptions {
 public:
  explicit ScopedOptions(const RString& text) {
    StateWord capabilities(INITIAL_CAPABILITIES);
    ourOptions.resetToDefaults();
    EXPECT_STREQ(ourOptions.parseOptions(text, capabilities, false).c_str(), "");
  }
  ~ScopedOptions() { ourOptions.resetToDefaults(); }

  ScopedOptions(const ScopedOptions&) = delete;
  ScopedOptions& operator=(const ScopedOptions&) = delete;
};
