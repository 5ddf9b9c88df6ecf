package com.quorvex.runtime;

import java.time.LocalDate;
import java.util.TimeZone;

/** Names, captures and records the snapshots of this session, one at a time. */
final class Snapshots {
  static final long PERFORMANCE = 0;
  static final long WITH_HEAP = 1;

  private static final String EXTENSION = ".snapshot";
  private static final String FAILURE = "Cannot capture snapshot";
  private static final int NO_PROGRESS_SOCKET = 0;
  private static final long MS_PER_DAY = 24 * 60 * 60 * 1000;
  /** Names tried for one capture: far more than the JVMs of one name that exit at the same time. */
  private static final int MOST_NAMES = 1000;
  private static final String TAKEN_BY_OTHERS =
      ": files of other users hold those names; 'dir=<directory>' can name a directory of your own";

  private final String myDirectory;
  private final String myNameFormat;
  private final String mySessionName;
  private volatile boolean myHasExitEndedCaptures;
  /** The name of the last claim without its number and extension, and the number to try first after it. */
  private String myLastStem;
  private long myNextNumber;

  /** An empty directory stands for "snapshots" in the settings directory. */
  Snapshots(String directory, String nameFormat, String sessionName) {
    myDirectory = directory;
    myNameFormat = nameFormat;
    mySessionName = sessionName;
  }

  /** Reports a failure to the user and never throws. Does nothing once the exit has ended captures. */
  synchronized void capture(long flags) {
    if (!myHasExitEndedCaptures) {
      captureNow(flags);
    }
  }

  /** The snapshot of the JVM's exit, which comes after the exit has ended the others. */
  synchronized void captureOnExit(long flags) {
    captureNow(flags);
  }

  /**
   * Captures unless the JVM has begun to exit; answers whether it tried. A capture in the exit would hold it up: it
   * stops every other thread, the exiting one included, for as long as it writes.
   */
  synchronized boolean capturePeriodic(long flags) {
    if (myHasExitEndedCaptures || JvmShutdown.hasBegun()) {
      return false;
    }
    captureNow(flags);
    return !myHasExitEndedCaptures;
  }

  /**
   * Lets no capture but the exit's own begin from now on, then waits for the one that is running, so that the exit
   * leaves no half-written file. The library refuses that one at its next heap walk, since the JVM is exiting.
   */
  void endCaptures() {
    myHasExitEndedCaptures = true;
    awaitRunningCapture();
  }

  /** Every capture holds this object's lock. */
  private synchronized void awaitRunningCapture() {}

  private void captureNow(long flags) {
    try {
      write(claimFile(), flags);
    } catch (NoFreeName failure) {
      Failures.reportCapture(FAILURE, failure.getMessage());
    } catch (Throwable failure) {
      Failures.reportCapture(FAILURE, failure);
    }
  }

  private static void write(String path, long flags) {
    try {
      String error = Callback.captureSnapshot(path, NO_PROGRESS_SOCKET, flags);
      if (error != null) {
        Failures.reportCapture(FAILURE, path, error);
        return;
      }
      Callback.addSnapshotInfo(path, flags);
      Callback.messageToLogFile("Snapshot is saved to " + path);
    } finally {
      // The library deletes what it broke, but a capture that never began leaves the claim behind.
      SnapshotFiles.release(path);
    }
  }

  /**
   * Claims the name exclusively: the JVMs of one build share a name format and may exit together. Whoever else may
   * write the directory can take names ahead of the claims for as long as they like, and would so hold up the exit:
   * the tries are bounded. They begin after the highest number of the user's own names there, which a day of a test
   * suite's JVMs or of a service's restarts takes far past the bound, so that the bound counts only the names taken
   * meanwhile, and by others. And after this session's last claim, where that is higher, as when its snapshots are
   * taken away as they come. Needs this object's lock.
   */
  private String claimFile() throws NoFreeName {
    String name =
        myNameFormat.replace("{date}", today()).replace("{sessionname}", SnapshotFiles.cleanName(mySessionName));
    String directory = SnapshotFiles.resolveDirectory(myDirectory);
    String stem = directory + name;
    if (!stem.equals(myLastStem)) {
      myLastStem = stem;
      myNextNumber = 0;
    }
    long first = Math.max(myNextNumber, SnapshotFiles.highestNumber(directory, name, EXTENSION) + 1);
    for (long number = first; number < first + MOST_NAMES; number++) {
      String path = pathOf(stem, number);
      if (SnapshotFiles.claim(path)) {
        myNextNumber = number + 1;
        return path;
      }
    }
    String failure = "no free name for " + name + EXTENSION + " in " + directory + " after " + MOST_NAMES + " tries";
    throw new NoFreeName(areTakenByOthers(stem, first) ? failure + TAKEN_BY_OTHERS : failure);
  }

  private static String pathOf(String stem, long number) {
    return number == 0 ? stem + EXTENSION : stem + "-" + number + EXTENSION;
  }

  /**
   * Whether none of the names tried from {@code first} on is the user's own, nor claimed by the user. Each name is
   * asked: the directory's list may hold too many names to read, or none that the user may read.
   */
  private static boolean areTakenByOthers(String stem, long first) {
    for (long number = first; number < first + MOST_NAMES; number++) {
      if (SnapshotFiles.isOwnName(pathOf(stem, number))) {
        return false;
      }
    }
    return true;
  }

  /** The names of a capture are all taken. */
  private static final class NoFreeName extends Exception {
    private static final long serialVersionUID = 1;

    NoFreeName(String message) {
      super(message, null, false, false);
    }
  }

  /** yyyy-MM-dd, without the cost of a date format's locale data and whatever calendar the locale prefers. */
  private static String today() {
    long now = System.currentTimeMillis();
    return LocalDate.ofEpochDay(Math.floorDiv(now + TimeZone.getDefault().getOffset(now), MS_PER_DAY)).toString();
  }
}
