#pragma once

#include <jni.h>

#include "foundation/RString.h"
#include "probes/ProbeDescriptor.h"

// What woven code calls.
//
// A class of the boot loader calls the agent's Callback and a probe of the boot loader directly, as they are its
// loader's own classes. Every other class calls forwarders instead (classfile/ForwarderClass.h): classes that the agent
// defines to the boot loader in package java.lang, where no other loader may define a class, so every loader hands
// their names on to the boot loader when the JVM asks it for them. So a woven class resolves what it calls alike,
// whatever its loader, and the agent asks no loader what it can reach while it weaves. One forwarder stands for
// Callback, and one for each registered probe. A forwarder calls a target of the boot loader directly; its other
// methods forward to call sites (com.quorvex.runtime.WovenCalls) that are linked to the probe's own class when the
// forwarder is made, on the registering thread, or once a loader that the agent may not ask defines the probe's class
// (probes/AwaitedClasses.h), and a method that cannot be linked runs as bare.
//
// The forwarders are made on a thread that may run Java and holds no lock of the agent's: at the JVM's initialization
// or an attach, and at each registration. Until then a class of another loader is woven without what would call them.
namespace WovenCalls {

inline constexpr const char* CALLBACK_CLASS = "com/quorvex/runtime/Callback";

// Without ourLock, on a thread that may run Java, not in an event of the JVM's: makes the forwarders that are
// missing, Callback's and those of the registered probes. A probe's class is looked for in the boot loader, the loader
// of the program's class that registers it, and the system loader, which the program's own probes come from; where
// none has it, among the classes that other loaders have defined, and then in those they define later. No method
// handle is made for a forwarder whose targets are all the boot loader's.
void makeForwarders(JNIEnv* env);

// Without ourLock, on a thread that may run Java, once unregistered probes are out of the registry: lets their
// classes and loaders go, where no registered probe uses their forwarders any more. A later registration of a class of
// the same name and callbacks takes such a forwarder again.
void letGoOfUnregistered(JNIEnv* env);

// Without ourLock, on a thread that may run Java, not in an event of the JVM's: links the probes whose classes only
// loaders that the agent may not ask have to the classes of their names that such loaders have defined since
// (probes/AwaitedClasses.h). It waits for no lock: while a registration makes forwarders, it does nothing, and what
// it would have linked waits for its next call.
void linkDefinedClasses(JNIEnv* env);

// These need ourLock.

// What the tracing and allocation code of a class calls: Callback, its forwarder, or null if that code cannot be
// woven into the class yet.
const RString* callbackCallee(bool isBootClass);

// What the woven code of a class calls for a probe: the probe's class, its forwarder, or null if the probe cannot
// be woven into that class yet. Before there is a forwarder, a class of the boot loader calls a probe of the options
// directly, as the boot loader is the only one that the JVM runs before then.
const RString* calleeOf(const ProbeDescriptor& probe, bool isBootClass);

// Whether a probe registered while the JVM runs has no forwarder yet: one that another thread makes, or will, before it
// weaves the probe's classes. A forwarder that could not be made is waited for in vain: the probe goes without.
bool awaitsForwarder(const ProbeDescriptor& probe);

// Whether a class (dotted name) is a forwarder, which nothing weaves.
bool isForwarder(std::string_view className);

}  // namespace WovenCalls
