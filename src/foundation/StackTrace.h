#pragma once

#include "foundation/RString.h"

// Appends the calling thread's native stack, one line a frame, innermost first and at most 100 of them.
// With a C library that cannot walk stacks it appends one line that says so.
void appendStackTrace(RString* text);
