#pragma once

#include "classfile/ClassFile.h"
#include "probes/ProbeDescriptor.h"

// Switches a probe off without touching the classes that call it: rewrites the callbacks in its own class so that they
// record nothing and pass results and exceptions on unchanged. The JIT compilers then remove the calls altogether.
// It is an error if the class has no callbacks, or not those that the descriptor was made from.
void makeProbeCallbackMethodsEmpty(const ProbeDescriptor& probe, ClassFile& classFile);

// Gives any method that has a body one that returns zero. A constructor still calls super() or this(), with zeros; it
// is an error if that call cannot be found.
void setEmptyMethodBody(ClassFile& classFile, MethodInfo& method);
