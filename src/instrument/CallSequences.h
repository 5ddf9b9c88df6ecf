#pragma once

#include "classfile/ByteCodeGenerator.h"
#include "classfile/ClassFile.h"

// The code that tracing and allocation recording insert into methods. It calls com.quorvex.runtime.Callback, whose
// methods get the bodies that the present profiling mode needs, or its forwarder (WovenCalls.h), which has the same:
//
//   long zfxMethodEntry(int method, long callCounter)    answers the call's token
//   void zfxMethodExit(int method, long token)           not called when an exception ends the call
//   void zfxMethodLine(int line, long token)             comes before each call that the method makes
//   int zfxInit(Object created, int allocLocal, int classId, short line, long counter)    answers the next allocLocal

// The pool indexes of those methods in one class.
struct CallbackRefs {
  static constexpr int NONE = -1;

  // `callee` is Callback's internal name or its forwarder's.
  static CallbackRefs addTo(ClassFile& classFile, bool withLines, std::string_view callee);

  int entry = NONE;
  int exit = NONE;
  int line = NONE;
  int init = NONE;
};

// Makes the sequences for one method, and the constants and counters that they refer to. None of them branches, and
// none but the copy of a new object changes the stack. Needs ourLock.
class CallSequences {
 public:
  static constexpr int NO_LOCAL = -1;
  // The most that a sequence pushes.
  static constexpr int STACK_WORDS = 6;

  // The slots in which a call keeps its state.
  struct Locals {
    int allocation = NO_LOCAL;
    int token = NO_LOCAL;
  };

  // With `pad`, every sequence is a multiple of four bytes long.
  CallSequences(ClassFile& classFile, const CallbackRefs& refs, int methodId, Locals locals, bool pad)
      : myClass(classFile), myRefs(refs), myMethodId(methodId), myLocals(locals), myPads(pad) {}

  // Sets the locals that there are.
  ByteCodeGenerator entry() const;

  // These two need the token local.
  ByteCodeGenerator exit() const;
  ByteCodeGenerator invokeLine(int line) const;

  // For the place behind a `new`; see ObjectCreations.
  static ByteCodeGenerator copyOfNewObject(bool goesUnderTop);

  // Reports the object or array on top of the stack, and with `consumes` pops it. Needs the allocation local.
  ByteCodeGenerator creation(int classId, int line, bool consumes) const;

 private:
  void pushIntFromPool(ByteCodeGenerator& code, int value) const;
  void pushAddress(ByteCodeGenerator& code, const int64_t* counter) const;
  void callWithToken(ByteCodeGenerator& code, int methodRef) const;

  ClassFile& myClass;
  const CallbackRefs& myRefs;
  const int myMethodId;
  const Locals myLocals;
  const bool myPads;
};
