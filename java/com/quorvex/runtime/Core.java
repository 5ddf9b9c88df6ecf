package com.quorvex.runtime;

/**
 * What the library calls in the Java half. A Java exception left by any of these methods would end the process, so none
 * of them throws.
 *
 * <p>This package runs inside the profiled JVM, mostly before its main class. It uses no lambdas and nothing else
 * that would start the JDK's method-handle machinery.
 */
public final class Core {
  private static Snapshots ourSnapshots;

  private Core() {}

  /** Called once, when the JVM has started or the agent is attached. False refuses the start. */
  static boolean init(int firstPort, int lastPort, String host, String sessionName, String snapshotNameFormat,
      String snapshotDirectory, String profilerDirectory, int idePort, long sessionId, int jbossDelayMs,
      int telemetryLimit, boolean oomeDumper, long[] timers) {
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
    try {
      Callback.createUnsafe();
      return true;
    } catch (Throwable failure) {
      Failures.report("Cannot reach native memory", failure);
      return false;
    }
  }

  /** Called whenever tracing starts. False makes it do without line numbers. */
  static boolean setupTracing() {
    try {
      Callback.clearAdaptiveExclusions();
    } catch (Throwable failure) {
      Failures.report("Cannot set up tracing", failure);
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
      Failures.report("Cannot stop the triggers", failure);
    }
  }

  /** The second step: the place to tell a build monitor that this JVM ends. No monitor listens to this Java half. */
  static void notifyKqOnJvmExit() {}

  /**
   * The last step, taken only when a snapshot is due. The program is done, so the garbage that no collection has taken
   * yet, often most of the heap, would only make the heap dump longer; collected, it gives the records of its
   * allocations their ages.
   */
  static void captureSnapshotOnExit(long flags) {
    if ((flags & Snapshots.WITH_HEAP) != 0) {
      collectGarbage();
    }
    ourSnapshots.captureOnExit(flags);
  }

  private static void collectGarbage() {
    try {
      Callback.forceGarbageCollectionJVMTI();
    } catch (Throwable failure) {
      Failures.report("Cannot collect the garbage", failure);
    }
  }
}
