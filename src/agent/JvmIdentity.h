#pragma once

#include <jni.h>

#include "foundation/RString.h"

// Which JVM this is, and whether the agent can run in it. All of this needs ourJVMTI and runs while the agent loads.
// The functions that refuse a JVM throw StartupRefusal.

struct JvmIdentity {
  jint jvmtiVersion = 0;
  RString vendor;
  RString version;
  RString info;
};

// Asks the JVM, logs the answers and sets the flavour flags (ourIsIBM and its like). Refuses Java 5.
JvmIdentity identifyJvm();

// Refuses a JVM that is too old or, unless the options allow it, newer than the agent knows.
void checkJvmIsSupported(const JvmIdentity& jvm);

// One line that sums the JVM up for the log.
RString describeJvm(const JvmIdentity& jvm);

// Whether HotSpot may leave in the heap the objects of its class data sharing archive that it refused to use, as JDK
// 16 to 20 do (snapshot/ArchiveRemnants.h).
bool mayHoldRefusedArchiveObjects();

// Prints the flavour flags on standard output.
void printJvmFlavour();

// Empty if the JVM has no such property.
RString getSystemProperty(const char* name);

// Logs the properties that JVMTI knows, sorted.
void dumpSystemProperties();
