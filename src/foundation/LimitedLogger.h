#pragma once

#include "foundation/RString.h"
#include "foundation/RStringSet.h"

// Keeps a warning that can repeat once per object from flooding the log: each distinct text is written once,
// and nothing is written after the 20th. Has no lock: one thread at a time.
class LimitedLogger {
 public:
  void message(const RString& text);

 private:
  static constexpr int MAX_TEXTS = 20;

  RStringSet myWrittenTexts{10};
  int myCount = 0;
};
