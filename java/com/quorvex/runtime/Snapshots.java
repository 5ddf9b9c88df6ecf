package com.quorvex.runtime;

import java.io.File;
import java.io.IOException;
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

  private final String myDirectory;
  private final String myNameFormat;
  private final String mySessionName;
  private final String myUserHome = System.getProperty("user.home"); // Read before the program can change it.
  private boolean myPeriodicCapturesEnded;

  /** An empty directory stands for "snapshots" in the settings directory. */
  Snapshots(String directory, String nameFormat, String sessionName) {
    myDirectory = directory;
    myNameFormat = nameFormat;
    mySessionName = sessionName;
  }

  /** Reports a failure to the user and never throws. */
  synchronized void capture(long flags) {
    try {
      write(claimFile(), flags);
    } catch (Throwable failure) {
      Failures.report(FAILURE, failure);
    }
  }

  /** Captures unless the JVM has begun to exit; answers whether it tried. */
  synchronized boolean capturePeriodic(long flags) {
    if (!myPeriodicCapturesEnded) {
      capture(flags);
    }
    return !myPeriodicCapturesEnded;
  }

  /** Waits for a running capture, so that the exit leaves no half-written file. */
  synchronized void endPeriodicCaptures() {
    myPeriodicCapturesEnded = true;
  }

  private static void write(File file, long flags) {
    String path = file.getPath();
    try {
      String error = Callback.captureSnapshot(path, NO_PROGRESS_SOCKET, flags);
      if (error != null) {
        Failures.report(FAILURE, path + ": " + error);
        return;
      }
      Callback.addSnapshotInfo(path, flags);
      Callback.messageToLogFile("Snapshot is saved to " + path);
    } finally {
      // The library deletes what it broke, but a capture that never began leaves the claim behind.
      if (file.length() == 0) {
        file.delete();
      }
    }
  }

  /** Creates the file empty and exclusively: the JVMs of one build share a name format and may exit together. */
  private File claimFile() throws IOException {
    String name = myNameFormat.replace("{date}", today()).replace("{sessionname}", toFileNamePart(mySessionName));
    File directory = directory().getAbsoluteFile();
    File file = new File(directory, name + EXTENSION);
    makeDirectories(file.getParentFile());
    for (int number = 1; !file.createNewFile(); number++) {
      file = new File(directory, name + "-" + number + EXTENSION);
    }
    return file;
  }

  /** File.mkdirs gives up when another process makes one of the levels at the same moment. */
  private static void makeDirectories(File directory) throws IOException {
    if (directory == null || directory.isDirectory()) {
      return;
    }
    makeDirectories(directory.getParentFile());
    if (!directory.mkdir() && !directory.isDirectory()) {
      throw new IOException("cannot create the directory " + directory);
    }
  }

  private File directory() {
    if (!myDirectory.isEmpty()) {
      return new File(myDirectory);
    }
    String home = System.getenv("QUORVEX_HOME");
    return new File(home == null || home.isEmpty() ? myUserHome : home, ".mirevantor/snapshots");
  }

  /** yyyy-MM-dd, without the cost of a date format's locale data and whatever calendar the locale prefers. */
  private static String today() {
    long now = System.currentTimeMillis();
    return LocalDate.ofEpochDay(Math.floorDiv(now + TimeZone.getDefault().getOffset(now), MS_PER_DAY)).toString();
  }

  /**
   * Cleans a name as the library does for its log file. Java claims the file and the library writes it, so characters
   * that the two would encode differently go too.
   */
  private static String toFileNamePart(String name) {
    boolean utf8 = "UTF-8".equals(System.getProperty("sun.jnu.encoding"));
    char[] chars = name.toCharArray();
    for (int i = 0; i < chars.length; i++) {
      char c = chars[i];
      if (c < ' ' || "\\/<>|\":?*".indexOf(c) >= 0 || Character.isSurrogate(c) || (c > 127 && !utf8)) {
        chars[i] = '-';
      }
    }
    return new String(chars);
  }
}
