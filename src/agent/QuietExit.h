#pragma once

#include <jni.h>
#include <jvmti.h>

// HotSpot's VMDeath begins by flushing the object-free events of every environment. A thread that flushes an
// environment while another is posting its events waits for that one without letting a safepoint begin, and the
// service thread flushes after every collection that freed a tagged object. So if a collection ends just before the
// JVM exits, one of the two is posting, the other waits, and should a safepoint be requested before the poster has
// passed into its callbacks, the poster stops for it and the JVM hangs: the safepoint waits for the waiter, which waits
// for the poster.
//
// The exiting thread reports its own end just before VMDeath. There it refuses the agent's own requests for a safepoint
// from then on, and lets those already made finish. Unless the exit snapshot will hold the heap, it then takes the tags
// off the objects without a record, which heap dumps and generations leave on nearly every object: each would
// otherwise be posted when a collection frees its object, and the program's collections go on. That walk costs as much
// as the heap is large, so a JVM whose objects no dump or generation has tagged since its start skips it. Last it
// waits, safepoint-safe, until no collection is running or has just ended, no object-free event is being posted, and
// the service thread, which posts them, is asleep, for about two seconds at most: a poster whose last callback has run
// still owns its flush until it is back in the JVM, and on a busy machine it can wait for a processor for longer than
// any quiet period. A collection whose safepoint is still being reached shows nowhere, so the quiet must also hold
// across one more call into the JVM, which may wait for that collection. What remains is a collection that the program
// starts in the microseconds before the flush and that frees tagged objects: those that keep their tags, and dead ones
// that the untagging walk did not visit.

// Watches collections through an environment of its own, if the JVM offers that. Without it only the callbacks are
// watched. Only for the thread that loads the agent.
void watchCollections();

// Gives that environment back after a failed attach.
void stopWatchingCollections();

// Lives in every object-free callback of every environment. Needs no lock, makes no JVM call.
class ObjectFreeActivity {
 public:
  ObjectFreeActivity();
  ~ObjectFreeActivity();
  ObjectFreeActivity(const ObjectFreeActivity&) = delete;
  ObjectFreeActivity& operator=(const ObjectFreeActivity&) = delete;
};

// For the thread-end event, without ourLock. On the exiting thread, after the Java shutdown hooks, closes and drains
// the exit gate (platform/ExitGate.h) and waits as above; otherwise answers at once.
void settleIfExiting(JNIEnv* env, jthread thread);

// First in VMDeath, whose flush is over by then: opens the exit gate to the calling thread alone, for the exit
// snapshot, and logs how long the exiting thread waited.
void onVMDeath();
