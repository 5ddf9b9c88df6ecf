/*
 * Defines the process-wide variables through which the agent reaches the JVM, null or false until
 * they are set. Only the two life-cycle flags are atomic; the others rely on being written before
 * they are read, or on a lock.
 */
#include "platform/JavaGlobals.h"

#include "foundation/Immortal.h"

JavaVM* ourVM = nullptr;

jvmtiEnv* ourJVMTI = nullptr;
jvmtiEnv* ourJVMTI2 = nullptr;
jvmtiEnv* ourJVMTI3 = nullptr;
jvmtiEnv* ourJVMTI4 = nullptr;
jvmtiEnv* ourJVMTI5 = nullptr;
jvmtiEnv* ourJVMTI7 = nullptr;
jvmtiEnv* ourJVMTI8 = nullptr;
jvmtiEnv* ourJVMTI9 = nullptr;
jvmtiEnv* ourJVMTI_AllocatorMethod = nullptr;

std::atomic<bool> ourVMInitCalled{false};
std::atomic<bool> ourVMDeathCalled{false};

bool ourIsOpenJ9 = false;
bool ourIsIBM = false;
bool ourIsJRockit = false;
bool ourIsJRockitR28 = false;
bool ourIsJava6 = false;
bool ourIsJava9orNewer = false;

ObjectEnumerator* ourObjectEnumerator = nullptr;
ThreadInfo* ourVMStartThread = nullptr;
ThreadInfo* ourUnknownAllocatorThread = nullptr;

jclass ourClassCoreGlobalRef = nullptr;

// Bound by calls during static initialisation, so static initialisers in other source files must
// not use these three.
const RString& ourNativeMethodPrefix = immortal<RString>("$$ZFX$$");
RMap<jmethodID, int>& ourMethodID2MethodIndex = immortal<RMap<jmethodID, int>>(1000);
RStringSet& ourClassesWithLargeMethods = immortal<RStringSet>(10);
