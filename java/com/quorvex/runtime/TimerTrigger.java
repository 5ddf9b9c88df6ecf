package com.quorvex.runtime;

import java.util.ArrayList;
import java.util.List;
import java.util.StringTokenizer;

/**
 * Captures snapshots at a fixed period, on a daemon thread of its own.
 *
 * <p>In a trigger text an unindented line names an event and the indented lines below it name the actions. Empty lines
 * and lines that begin with '#' are ignored. This is the only kind of trigger that is supported:
 *
 * <pre>
 * TimerListener delay=30s
 *   CapturePerformanceSnapshot   (or CaptureMemorySnapshot)
 * </pre>
 */
final class TimerTrigger extends Thread {
  private static final String EVENT_PREFIX = "TimerListener delay=";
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

  /** Starts every supported trigger of the text and logs the others. */
  static void startAll(String text, Snapshots snapshots) {
    JvmShutdown.prepare();
    for (List<String> lines : splitIntoTriggers(text)) {
      long periodMs = parsePeriodMs(lines.get(0));
      long[] flags = parseActions(lines.subList(1, lines.size()));
      if (periodMs > 0 && flags.length > 0) {
        new TimerTrigger(snapshots, periodMs, flags).start();
      } else {
        Callback.messageToLogFile("warning: unsupported trigger: " + String.join("; ", lines));
      }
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

  /** Each trigger is its trimmed lines, the event first. */
  private static List<List<String>> splitIntoTriggers(String text) {
    List<List<String>> triggers = new ArrayList<>();
    for (StringTokenizer lines = new StringTokenizer(text, "\r\n"); lines.hasMoreTokens();) {
      String line = lines.nextToken();
      String trimmed = line.trim();
      if (trimmed.isEmpty() || trimmed.startsWith("#")) {
        continue;
      }
      if (triggers.isEmpty() || line.charAt(0) > ' ') {
        triggers.add(new ArrayList<String>());
      }
      triggers.get(triggers.size() - 1).add(trimmed);
    }
    return triggers;
  }

  /** Not positive for any event but a timer. */
  private static long parsePeriodMs(String event) {
    if (!event.startsWith(EVENT_PREFIX) || !event.endsWith("s")) {
      return 0;
    }
    try {
      return Integer.parseInt(event.substring(EVENT_PREFIX.length(), event.length() - 1)) * 1000L;
    } catch (NumberFormatException notATimer) {
      return 0;
    }
  }

  /** The snapshot flags of each action; none when one of them is unknown. */
  private static long[] parseActions(List<String> actions) {
    long[] flags = new long[actions.size()];
    for (int i = 0; i < flags.length; i++) {
      if (actions.get(i).equals("CapturePerformanceSnapshot")) {
        flags[i] = Snapshots.PERFORMANCE;
      } else if (actions.get(i).equals("CaptureMemorySnapshot")) {
        flags[i] = Snapshots.WITH_HEAP;
      } else {
        return new long[0];
      }
    }
    return flags;
  }

  private static ThreadGroup rootGroup() {
    ThreadGroup group = Thread.currentThread().getThreadGroup();
    while (group.getParent() != null) {
      group = group.getParent();
    }
    return group;
  }
}
