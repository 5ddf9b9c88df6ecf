#pragma once

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "foundation/Relaxed.h"

// The settings of the two CPU modes, parsed from texts of "key=value" lines. No text is an error: what is not
// understood is ignored. The two process-wide objects need ourLock.

struct SamplingSettings {
  static const char* const DEFAULT_TEXT;

  // Applies the text on top of the current values. Answers the lines applied, each with a line feed.
  RString addFromText(const RString& text);
  // The default values without the default patterns, then the text. Logs the result and the lines applied, and
  // answers those lines: nothing else of the text, which may be any file that a link leads to.
  RString setFromText(const RString& text);

  RVectorSafe<RString> wallTimePatterns;
  Relaxed<int> periodMs = 20;  // the sampler reads it without the lock
};

struct TracingSettings {
  static const char* const DEFAULT_TEXT;

  RString addFromText(const RString& text);
  RString setFromText(const RString& text);

  RVectorSafe<RString> wallTimePatterns;
  bool adaptive = false;
  int adaptiveMinMethodInvocationCount = -1;
  int adaptiveMaxAverageMethodTimeNs = -1;
  double adaptiveMinMethodTimePercent = 0.0;
};

extern SamplingSettings& ourSamplingSettings;
extern TracingSettings& ourTracingSettings;
