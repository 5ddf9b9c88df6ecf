#pragma once

#include "classfile/ClassFile.h"

// The code that settles a class which was woven before its loader said what it reaches (see LoaderReach). It comes
// first in the class's static initializer, which runs before any other code of the class, in the initializing thread
// and outside every lock of the JVM: the loader may be asked there as the program's own initializer could ask it.
//
// It calls Callback.settleWovenClass(thisClass) through reflection from the boot loader, which needs nothing of the
// class's loader but java.*; for a class whose woven code calls Callback anyway, it first tries the plain call, which
// needs no more than that code does. Whatever they throw is caught: the initializer then goes on as it was.
// The initializer itself is never woven in such a class, so that its rest runs as bare once the class is settled.

enum class GuardResult {
  NoRoom,    // the class is unchanged
  Inserted,  // into the initializer that the class had
  Created,   // with an initializer of its own, which every later version of the class must keep
};

// Needs ourLock. With `callsDirectly`, for a class whose woven code calls Callback anyway, the guard tries the direct
// call first; otherwise it asks nothing of the class's loader but java.*.
GuardResult addInitializationGuard(ClassFile& classFile, bool callsDirectly);

// Gives the class an initializer that only returns, unless it has one. Whether it had one.
bool keepInitializer(ClassFile& classFile);

inline constexpr std::string_view CLASS_INITIALIZER = "<clinit>";
