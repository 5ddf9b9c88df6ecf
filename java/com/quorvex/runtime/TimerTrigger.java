package com.quorvex.runtime;

import java.util.ArrayList;
import java.util.List;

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

  /**
   * Starts every supported trigger of the text and logs where the others stand, but not what they say: the text may be
   * any file that the user can read, and the log is for others to read.
   */
  static void startAll(String text, Snapshots snapshots) {
    JvmShutdown.prepare();
    List<Trigger> unsupported = new ArrayList<>();
    for (Trigger trigger : splitIntoTriggers(text)) {
      long periodMs = parsePeriodMs(trigger.myLines.get(0));
      long[] flags = parseActions(trigger.myLines.subList(1, trigger.myLines.size()));
      if (periodMs > 0 && flags.length > 0) {
        new TimerTrigger(snapshots, periodMs, flags).start();
      } else {
        unsupported.add(trigger);
      }
    }
    if (!unsupported.isEmpty()) {
      Callback.messageToLogFile(
          "warning: unsupported triggers passed over: " + unsupported.size() + " (" + describeLines(unsupported) + ")");
    }
  }

  /** A trigger's trimmed lines, the event first, and where they stand in the text. */
  private static final class Trigger {
    final List<String> myLines = new ArrayList<>();
    final int myFirstLine;
    int myLastLine;

    Trigger(int firstLine) {
      myFirstLine = firstLine;
      myLastLine = firstLine;
    }
  }

  /** "lines 3-4, 7", of the first few triggers only, since a text may hold thousands. */
  private static String describeLines(List<Trigger> triggers) {
    final int mostNamed = 10;
    StringBuilder text = new StringBuilder("lines ");
    for (int i = 0; i < triggers.size() && i < mostNamed; i++) {
      Trigger trigger = triggers.get(i);
      text.append(i == 0 ? "" : ", ").append(trigger.myFirstLine);
      if (trigger.myLastLine > trigger.myFirstLine) {
        text.append('-').append(trigger.myLastLine);
      }
    }
    return triggers.size() > mostNamed ? text.append(", ...").toString() : text.toString();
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

  /** The triggers of the text; lines are counted from 1, a line ending at "\r\n", "\n" or "\r". */
  private static List<Trigger> splitIntoTriggers(String text) {
    List<Trigger> triggers = new ArrayList<>();
    String[] lines = text.split("\r\n|\r|\n", -1);
    for (int i = 0; i < lines.length; i++) {
      String line = lines[i];
      String trimmed = line.trim();
      if (trimmed.isEmpty() || trimmed.startsWith("#")) {
        continue;
      }
      if (triggers.isEmpty() || line.charAt(0) > ' ') {
        triggers.add(new Trigger(i + 1));
      }
      Trigger trigger = triggers.get(triggers.size() - 1);
      trigger.myLines.add(trimmed);
      trigger.myLastLine = i + 1;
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
