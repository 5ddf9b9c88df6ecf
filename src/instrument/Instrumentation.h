#pragma once

#include <jvmti.h>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// The road of every class that the JVM defines, redefines or retransforms.

// The ClassFileLoadHook callback. It holds ourLock throughout. Whatever fails, the class keeps its bytes and the log
// says why.
void JNICALL class_file_load_hook_handler(jvmtiEnv* jvmti, JNIEnv* jni, jclass classBeingRedefined, jobject loader,
                                          const char* name, jobject protectionDomain, jint classDataLength,
                                          const unsigned char* classData, jint* newClassDataLength,
                                          unsigned char** newClassData);

// Wraps native methods, weaves probes, and instruments for tracing and allocations, in that order. A class that needs
// none of it is not parsed. The outputs are set only for a class that has changed, to JVMTI memory that the caller
// owns. `className` is the internal name. Needs ourLock; throws on an internal failure.
//
// A class of the boot loader calls the agent's classes directly, any other class their forwarders (WovenCalls.h).
void classFileLoadHookHandlerImpl(const RString& className, int length, const unsigned char* bytes, int* newLength,
                                  unsigned char** newBytes, bool wrapNatives, bool skipTracingAndAllocation,
                                  bool isBootClass = true);

// For whoever catches what that throws: logs the failure, and the class that it concerns.
void reportInstrumentationFailure(const RString& className) noexcept;

// A copy in JVMTI memory, as the JVM wants new class bytes.
unsigned char* copyToJvmtiBuffer(const RVector<unsigned char>& bytes);

// Whether tracing tells call sites apart by line. Any thread.
bool canSetLineNumbers();
