#pragma once

#include "classfile/ClassFile.h"

// The ids that the method table has for the types that a class file creates. Rows are added as needed. Needs ourLock.

// The pseudo method that stands for creating an object of a Class constant, or with `asArray` an array of such.
int getPerClassMethodForClass(const ClassFile& classFile, int classIndex, bool asArray);

// The same for the operand of a `newarray`. An unknown one is an error.
int getPerClassMethodForPrimitiveArray(int type);
