#pragma once

#include "probes/CallbackCode.h"

// Weaves a probe into one method, which must have a body:
//
//   a constructor's code up to super() or this(), if the entry code has to wait for the receiver
//   the entry code
//   the method's own code, with a return block before each return instruction
//   a handler for whatever that code throws; in a constructor, only after super() or this()
//
// A later probe encloses the earlier ones: it is the first to hear of the entry, and the last to hear of the exit.
// False, with the reason logged and the method's code as it was, if the result would be too long or would not verify.
bool instrumentMethodByProbeDescriptor(ClassFile& classFile, MethodInfo& method, const ProbeDescriptor& probe,
                                       const ProbeConstants& constants);
