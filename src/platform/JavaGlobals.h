#pragma once

#include <jni.h>
#include <jvmti.h>

#include <atomic>

#include "foundation/RMap.h"
#include "foundation/RString.h"
#include "foundation/RStringSet.h"

// The JVM that the agent lives in. Unless noted, agent start-up writes these before any callback or native of the
// agent runs, and any thread reads them without a lock. In the analysis process they stay null and false.

class ObjectEnumerator;
class ThreadInfo;

extern JavaVM* ourVM;

// The main environment: all capabilities, all events, and the tags of allocation recording and the heap dump.
// Not null means that the agent is loaded.
extern jvmtiEnv* ourJVMTI;

// JVMTI keeps one tag per object and environment, so each feature that tags objects has an environment of its own.
extern jvmtiEnv* ourJVMTI2;  // after a late attach, until they are retransformed: 1 on the classes loaded before it
extern jvmtiEnv* ourJVMTI3;  // heap dump: finds the class objects
extern jvmtiEnv* ourJVMTI4;  // instance counting: a class's index
extern jvmtiEnv* ourJVMTI5;  // monitors: the string id of the name on a monitor's class
extern jvmtiEnv* ourJVMTI7;  // exceptions: an exception's id; the string id of the name on its class
extern jvmtiEnv* ourJVMTI8;  // class-loading probe: the address of a class's name; reports freed objects
extern jvmtiEnv* ourJVMTI9;  // object maps: an object's id; reports freed objects
// The method index of a class's "<<init>>" pseudo-method; on a class loader, the record of what it reaches.
extern jvmtiEnv* ourJVMTI_AllocatorMethod;

// Set once the Java half and the agent threads are up. Never cleared.
extern std::atomic<bool> ourVMInitCalled;
// Set at VMDeath, if ourVMInitCalled was. Never cleared.
extern std::atomic<bool> ourVMDeathCalled;

extern bool ourIsOpenJ9;
extern bool ourIsIBM;  // OpenJ9 included
extern bool ourIsJRockit;
extern bool ourIsJRockitR28;
extern bool ourIsJava6;
extern bool ourIsJava9orNewer;

// These three live as long as the process.
extern ObjectEnumerator* ourObjectEnumerator;
extern ThreadInfo* ourVMStartThread;           // stands for every thread during the start phase
extern ThreadInfo* ourUnknownAllocatorThread;  // is charged with the allocations of threads without a ThreadInfo

// A global reference to com/quorvex/runtime/Core, set when the Java half is initialised.
extern jclass ourClassCoreGlobalRef;

// Put before the names of the native methods that we wrap.
extern const RString& ourNativeMethodPrefix;

// From a method to its index in the method table; entries are never removed. Needs ourLock.
extern RMap<jmethodID, int>& ourMethodID2MethodIndex;

// Dotted names of the classes with a method that instrumentation made too large. Needs ourLock.
extern RStringSet& ourClassesWithLargeMethods;
