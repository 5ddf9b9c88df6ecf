#pragma once

#include "classfile/ClassFile.h"
#include "classfile/Instructions.h"

// What must be known about a method's code before more is inserted into it. Malformed code is an error.

// Appends each local slot that the code writes, once, in order of first occurrence. A long or a double counts with both
// of its slots, since either may be the slot of another variable elsewhere in the method. Looks only before `endPc`.
void fillModifiedVariableIndices(const CodeAttribute& code, RVector<int>& slots, int endPc = MAX_U2);

// The offset just behind a constructor's super() or this() call, the first that initialises the object under
// construction; `methodRef` may receive the call's pool index. -1 if there is none. Code before it may compute, as
// Groovy's does, and may even choose among several calls: ask isOnlyFallenThrough() whether it does.
int getConstructorSuperOrThisCallOffset(const ClassFile& classFile, const CodeAttribute& code,
                                        int* methodRef = nullptr);

// The types of the locals before the instruction at `pc`, one for each slot (a long or a double is followed by Top),
// if the code before it runs straight from the start: no jump, no handler, no frame. Nothing if it does not, if the
// method has no frames, or if it stores a reference whose type does not show in the instructions before the store.
std::optional<VerificationTypes> localsOfStraightCode(ClassFile& classFile, const CodeAttribute& code, int pc);

// Whether the code before `pc` is left only by falling through to `pc`: no jump and no exception handler leads across
// that point in either direction, and no protected range reaches it from before.
bool isOnlyFallenThrough(const CodeAttribute& code, int pc);

// By how many words an instruction changes the depth of the operand stack. The return address of a jsr does not count.
int stackEffect(const ConstantPool& pool, const Instruction& instruction);

// The words on the operand stack before each instruction, by offset, for a class of version 50 or later. It takes one
// pass, and goes by the frames. Where these are missing it goes by the forward jumps: HotSpot may drop the frames of a
// class that it does not verify, and hand it to a retransformation without them.
RVector<int> computeStackDepths(const ClassFile& classFile, const CodeAttribute& code);
