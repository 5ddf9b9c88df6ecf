#pragma once

#include "classfile/ClassFile.h"

// Inserts the calls of CPU tracing and of allocation recording into every method that is worth it, and marks those in
// the method table. The flags say what the agent is able to do, not what it is doing: the calls stay for good.
//
// The inserted code calls `callee`, Callback or its forwarder. Returns whether a method was changed. If one does not
// fit even without line numbers, `*tooLong` is set and the answer is false; the class is half done then, and must be
// dropped. Needs ourLock.
bool instrumentForTracingAndAllocation(ClassFile& classFile, std::string_view callee, bool* tooLong, bool alloc,
                                       bool tracing);

// True for the classes that mount virtual threads, which are left alone: a call's token names the buffer of one thread,
// and their methods may return on another than they began on. The name is internal.
bool switchesCarrierThreads(const RString& className);
