package com.quorvex.runtime;

import java.util.Arrays;

/**
 * Captures snapshots at a fixed period, on a daemon thread of its own. The library reads the triggers file and
 * decides which of its triggers run; these are the timers that it hands over.
 */
final class TimerTrigger extends Thread {
  private static final long NS_PER_MS = 1_000_000;

  private final Snapshots mySnapshots;
  private final long myPeriodMs;
  private final long[] mySnapshotFlags;

  private TimerTrigger(Snapshots snapshots, long periodMs, long[] snapshotFlags) {
    // In the JVM's own group the program neither counts this thread nor waits for it.
    super(rootGroup(), "ZFXAgent-TimerTrigger");
    setDaemon(true);
    mySnapshots = snapshots;
    myPeriodMs = periodMs;
    mySnapshotFlags = snapshotFlags;
  }

  /**
   * Starts a thread for each timer, as the library lists them: the period in milliseconds, the number of captures, and
   * the snapshot flags of each capture.
   */
  static void startAll(long[] timers, Snapshots snapshots) {
    JvmShutdown.prepare();
    int at = 0;
    while (at < timers.length) {
      long periodMs = timers[at];
      int captures = (int) timers[at + 1];
      long[] flags = Arrays.copyOfRange(timers, at + 2, at + 2 + captures);
      new TimerTrigger(snapshots, periodMs, flags).start();
      at += 2 + captures;
    }
  }

  @Override
  public void run() {
    while (true) {
      sleepOnePeriod();
      for (long flags : mySnapshotFlags) {
        if (!mySnapshots.capturePeriodic(flags)) {
          return;
        }
      }
    }
  }

  /** Programs that interrupt every thread they can find neither stop the timer nor hurry it. */
  private void sleepOnePeriod() {
    long start = System.nanoTime();
    for (long left = myPeriodMs; left > 0; left = myPeriodMs - (System.nanoTime() - start) / NS_PER_MS) {
      try {
        Thread.sleep(left);
      } catch (InterruptedException ignored) {
        // Sleep for the rest of the period.
      }
    }
  }

  private static ThreadGroup rootGroup() {
    ThreadGroup group = Thread.currentThread().getThreadGroup();
    while (group.getParent() != null) {
      group = group.getParent();
    }
    return group;
  }
}
