#pragma once

#include <jvmti.h>

#include "foundation/RLock.h"
#include "foundation/RSet.h"
#include "threads/ThreadEvents.h"

class ThreadInfo;

// Counts exceptions in "exception": one row per thread, throwing stack, catching stack and class.
//
// An exception object that a thread throws again, with no other exception in between, counts once, from its first throw
// to its last catch. That is what keeps `finally` and `synchronized` blocks, which catch and rethrow, out of the
// counts.
class Exceptions {
 public:
  // On the thread of the event, with its own record, and the JVM's arguments of the event. These may take ourLock.
  // For a throw that the JVM expects to be caught (a catch method that is not null), nothing is queued before the
  // catch.
  static void handleException(const NoLock&, JNIEnv* env, ThreadInfo* thread, jobject exception, jmethodID catchMethod,
                              jlocation catchLocation);
  static void handleExceptionCatch(const NoLock&, JNIEnv* env, ThreadInfo* thread, jobject exception, jmethodID method,
                                   jlocation location);

  static void playExceptionEvent(const LockHolder&, ThreadInfo& thread, const ExceptionEvent& event);

  // Moves the rows of these threads to ourOldestFinishedThreads.
  static void mergeExceptionUsage(const LockHolder&, const RSet<int>& trns);
  // Empties the table, and discards the exceptions that wait in buffers.
  static void clearExceptions(const LockHolder&);
};
