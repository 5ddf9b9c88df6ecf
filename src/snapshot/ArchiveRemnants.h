#pragma once

#include <jni.h>

// JDK 16 to 20 map the archived heap of class data sharing into G1 regions of their own (open archive regions), and
// leave there the objects of each archived object graph that they refuse to use; with the class-file load hook on,
// which the agent needs from its load, they refuse every graph that holds a class the hook could replace ("subgraph
// ... cannot be used because JVMTI ClassFileLoadHook is enabled"), and never load that class. Until G1 has finished
// its first marking, heap walks report the refused objects as if they were alive, except those whose class was never
// loaded, and JVMTI keeps alive every object that a walk tags or finds tagged (JvmtiTagMapTable::add and find). A heap
// dump while that marking runs so hands G1 a refused object that refers to an object of a class that was never
// loaded, and G1 crashes when it follows the reference (ClassLoaderData::oops_do, for the class's missing loader data).
//
// Clears those references, which only arrays hold. The refused objects are unreachable, and nothing makes them
// reachable again, so the program cannot tell. Call while the VM initializes, before the first concurrent marking can
// start, with ourLock held: it walks the heap once in ourJVMTI3, which holds no tags then and none afterwards. Answers
// how many references it cleared.
int cutReferencesToNeverLoadedClasses(JNIEnv* env);
