#pragma once

#include "classfile/ClassFile.h"

// What the log and the method table call a method of a class file.

// As in "java.lang.String.indexOf(int, int)".
RString describeMethod(const ClassFile& classFile, const MethodInfo& method);

// Adds a row to the method table if need be; `isNative` counts only then. Needs ourLock.
int getMethodId(const ClassFile& classFile, const MethodInfo& method, bool isNative);
