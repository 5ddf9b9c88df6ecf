#pragma once

#include "instrument/CallSequences.h"

// Inserts the calls of CPU tracing and of allocation recording into one method, which must have a body. Without a line
// reference, calls are not told apart by line. False, with the method as it was, if the result would outgrow the
// class-file format. Takes time linear in the method's size. Needs ourLock.
bool instrumentForTracingAndAllocationImpl(int methodId, ClassFile& classFile, MethodInfo& method,
                                           const CallbackRefs& refs, bool alloc, bool tracing);
