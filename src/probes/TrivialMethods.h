#pragma once

#include "classfile/MethodInfo.h"

// Whether a method, which must have a body, is too simple for tracing and allocation recording to be worth it: a few
// bytes that do not loop, call, allocate or throw.
//
// `reason` receives 0 with the answer true, and otherwise the opcode that decided, or -1 if an option says to skip
// nothing, -2 for the method's length, -3 for a loop.
bool shouldSkipInstrumentationForTracingAndAllocation(const MethodInfo& method, int* reason = nullptr);
