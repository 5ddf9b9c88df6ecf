#pragma once

#include <jni.h>

#include "foundation/RLock.h"
#include "foundation/RString.h"
#include "options/AgentState.h"

// Switches CPU profiling on and off, and brings the bytecode in line with the mode. Any Java thread. These take ourLock
// themselves, and call into Java without it.

// Discards the CPU data and starts a mode other than None. A null text stands for the mode's settings file; the text
// that was applied goes to `outSettings` unless that is null. Answers why the mode was refused, or an empty text.
RString startCpuProfilingImpl(const NoLock&, JNIEnv* env, CpuMode mode, const RString* settingsText,
                              RString* outSettings);

// Keeps the data. Answers the mode that was stopped, which may be None.
CpuMode stopCpuProfilingImpl(const NoLock&, JNIEnv* env);

// The texts by which users know a mode.
struct CpuModeNames {
  CpuMode mode;
  const char* title;   // at the start of a sentence
  const char* phrase;  // inside one
  const char* kind;    // after "CPU profiling"
};

// Null unless the value is one of the three modes.
const CpuModeNames* findCpuModeNames(CpuMode mode);
