#pragma once

#include "classfile/ClassFile.h"

// Where a method's new objects can be got hold of: right behind their constructor calls, on top of the stack.
//
// Compilers leave a copy of the object there. Where the code keeps none, one can be slipped in behind the `new`, as
// long as no instruction but the constructor call touches the original. An object that takes any other way, such as
// through a local variable, is left out. Offsets ascend in both lists.
struct ObjectCreations {
  // A copy that has to be inserted behind a `new`, and entered into the frames.
  struct Copy {
    int newPc;
    bool goesUnderTop;  // the code swaps the object with the value below it, so the copy belongs under both
  };

  struct ConstructorCall {
    int pc;
    int newPc;
    bool leavesInsertedCopy;  // else one that the method goes on to use
  };

  RVector<Copy> copies;
  RVector<ConstructorCall> constructorCalls;
};

// Follows the operand stack along all paths, in linear time. Malformed code is an error.
ObjectCreations findObjectCreations(const ClassFile& classFile, CodeAttribute& code);
