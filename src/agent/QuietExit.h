#pragma once

#include <jni.h>

// HotSpot's VMDeath begins by flushing the object-free events of every environment. A thread that flushes an
// environment while another is posting its events waits for that one without letting a safepoint begin, and the
// service thread flushes after every collection that freed a tagged object. So if a collection ends just before the
// JVM exits, one of the two is posting, the other waits, and should a safepoint be requested before the poster has
// passed into its callbacks, the poster stops for it and the JVM hangs: the safepoint waits for the waiter, which waits
// for the poster.
//
// The exiting thread reports its own end just before VMDeath. There it waits, safepoint-safe, until no collection is
// running or has just ended and no object-free event is being posted, for two seconds at most. What remains is a race
// of microseconds, where there were milliseconds.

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

// For the thread-end event. While the JVM shuts down, that is after the Java shutdown hooks have run, waits as above;
// otherwise answers at once. Takes no lock of ours.
void awaitQuietIfShuttingDown(JNIEnv* env);
