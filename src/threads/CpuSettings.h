#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "foundation/Relaxed.h"

// The settings of the two CPU modes, parsed from texts of "key=value" lines. No text is an error: a value that the
// settings have always absorbed is ignored; a line of no key that the mode knows (or of no '='), a wall-time pattern
// that is no method filter, and a sampling period that is no positive number that fits an int, are passed over, and
// the log says where they stand. The two process-wide objects need ourLock.

// What of a text was applied, and where the lines stand that were passed over, counted from 1: all that may be logged
// of a text that may be any file that a link of the user's leads to.
struct AppliedSettings {
  RString lines;                 // each with a line feed
  RVector<int> invalidPatterns;  // "walltime=" with no method filter
  RVector<int> invalidPeriods;   // "sampling_period_ms=" with no positive number that fits an int
  RVector<int> unknownKeys;      // no '=', or a key that the mode does not know
};

struct SamplingSettings {
  static const char* const DEFAULT_TEXT;

  // Applies the text on top of the current values.
  AppliedSettings addFromText(const RString& text);
  // The default values without the default patterns, then the text. Logs the result, the lines applied and where
  // those passed over stand, and answers the lines applied.
  RString setFromText(const RString& text);

  RVectorSafe<RString> wallTimePatterns;
  Relaxed<int> periodMs = 20;  // the sampler reads it without the lock
};

struct TracingSettings {
  static const char* const DEFAULT_TEXT;

  AppliedSettings addFromText(const RString& text);
  RString setFromText(const RString& text);

  RVectorSafe<RString> wallTimePatterns;
  bool adaptive = false;
  int adaptiveMinMethodInvocationCount = -1;
  int adaptiveMaxAverageMethodTimeNs = -1;
  double adaptiveMinMethodTimePercent = 0.0;
};

extern SamplingSettings& ourSamplingSettings;
extern TracingSettings& ourTracingSettings;
