#pragma once

#include "classfile/ClassFile.h"

// A native method has no code to instrument. Wrapping gives it a body, which calls a new native method whose name
// begins with ourNativeMethodPrefix; the JVM knows that prefix, and binds that method to the old implementation.

// Wraps all that can bear it, and returns whether there were any. Needs ourLock.
bool wrapNativeMethods(ClassFile& classFile);

// Wraps one native method of the class.
void instrumentNativeMethod(ClassFile& classFile, MethodInfo& method);
