package com.quorvex.runtime;

import java.security.AccessController;
import java.security.PrivilegedAction;

/**
 * What the library calls in the Java half. A Java exception left by any of these methods would end the process, so none
 * of them throws.
 *
 * <p>This package runs inside the profiled JVM, mostly before its main class. It uses no lambdas and nothing else
 * that would start the JDK's method-handle machinery.
 *
 * <p>Some of these run on a thread of the program's, below its code: the exit below the program's call of exit, a
 * recording's start below the program's request. What they do that a security manager checks, they do with the agent's
 * own permissions, which are all, and not with those of the program's code.
 */
public final class Core {
  private static Snapshots ourSnapshots;

  private Core() {}

  /** Called once, when the JVM has started or the agent is attached. False refuses the start. */
  static boolean init(final int firstPort, final int lastPort, String host, final String sessionName,
      final String snapshotNameFormat, final String snapshotDirectory, String profilerDirectory, int idePort,
      long sessionId, int jbossDelayMs, int telemetryLimit, boolean oomeDumper, final long[] timers) {
    // Every JVM starts so, and a JDK without a security manager need not load the classes of privileged actions.
    if (System.getSecurityManager() == null) {
      return start(firstPort, lastPort, sessionName, snapshotNameFormat, snapshotDirectory, timers);
    }
    // The timers' threads keep the permissions of the code that makes them.
    return AccessController.doPrivileged(new PrivilegedAction<Boolean>() {
      @Override
      public Boolean run() {
        return start(firstPort, lastPort, sessionName, snapshotNameFormat, snapshotDirectory, timers);
      }
    });
  }

  private static boolean start(int firstPort, int lastPort, String sessionName, String snapshotNameFormat,
      String snapshotDirectory, long[] timers) {
    try {
      ourSnapshots = new Snapshots(snapshotDirectory, snapshotNameFormat, sessionName);
      Marker.publish(firstPort, lastPort);
      // Last, because a timer would outlive a refused attach.
      if (timers.length > 0) {
        TimerTrigger.startAll(timers, ourSnapshots);
      }
      return true;
    } catch (Throwable failure) {
      Failures.report("Cannot start", failure);
      return false;
    }
  }

  /** Called before a counting mode starts. False refuses the mode. */
  static boolean ensureUnsafeCreated() {
    return AccessController.doPrivileged(new PrivilegedAction<Boolean>() {
      @Override
      public Boolean run() {
        try {
          Callback.createUnsafe();
          return true;
        } catch (Throwable failure) {
          Failures.report("Cannot reach native memory", failure);
          return false;
        }
      }
    });
  }

  /** Called whenever tracing starts. False makes it do without line numbers. */
  static boolean setupTracing() {
    try {
      Callback.clearAdaptiveExclusions();
    } catch (Throwable failure) {
      reportPrivileged("Cannot set up tracing", failure);
      return false;
    }
    return ensureUnsafeCreated();
  }

  /** Called on entry to an excluded method. The library survives a stack overflow in here. */
  static void excludeByAdaptiveTracing(int method) {
    Callback.excludeByAdaptiveTracing(method);
  }

  /** The first step of the JVM's exit. No trigger fires on exit; the timers end here, and all captures but the last. */
  static void runOnJvmExitTriggers() {
    try {
      ourSnapshots.endCaptures();
    } catch (Throwable failure) {
      reportPrivileged("Cannot stop the triggers", failure);
    }
  }

  /** The second step: the place to tell a build monitor that this JVM ends. No monitor listens to this Java half. */
  static void notifyKqOnJvmExit() {}

  /**
   * The last step, taken only when a snapshot is due. The program is done, so the garbage that no collection has taken
   * yet, often most of the heap, would only make the heap dump longer; collected, it gives the records of its
   * allocations their ages.
   */
  static void captureSnapshotOnExit(final long flags) {
    AccessController.doPrivileged(new PrivilegedAction<Void>() {
      @Override
      public Void run() {
        if ((flags & Snapshots.WITH_HEAP) != 0) {
          collectGarbage();
        }
        ourSnapshots.captureOnExit(flags);
        return null;
      }
    });
  }

  private static void collectGarbage() {
    try {
      Callback.forceGarbageCollectionJVMTI();
    } catch (Throwable failure) {
      Failures.report("Cannot collect the garbage", failure);
    }
  }

  private static void reportPrivileged(final String what, final Throwable failure) {
    AccessController.doPrivileged(new PrivilegedAction<Void>() {
      @Override
      public Void run() {
        Failures.report(what, failure);
        return null;
      }
    });
  }
}
