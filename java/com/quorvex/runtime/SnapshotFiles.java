package com.quorvex.runtime;

/**
 * The file system, as the library that writes the snapshots sees it. java.io.File would encode a name by the locale,
 * and so mean another file, and a security manager would judge it by the program's code that called System.exit.
 */
final class SnapshotFiles {
  private SnapshotFiles() {}

  /** Replaces what a file name must not hold, as for the log file. */
  static native String cleanName(String name);

  /** An absolute path that ends in '/'. An empty directory stands for "snapshots" in the settings directory. */
  static native String resolveDirectory(String directory);

  /**
   * Reserves an absolute path for the next capture, making the missing directories: creates the file that the
   * snapshot will be written into beside it. False if the name is taken; other failures throw.
   */
  static native boolean claim(String path);

  /**
   * The highest number of the names of a snapshot that the user's files have in a directory: 0 for {@code
   * <name><extension>}, N for {@code <name>-N<extension>}, each also as the name of a claim; -1 if there are none.
   */
  static native long highestNumber(String directory, String name, String extension);

  /** Whether a file of the user's has the path, or the name of its claim. */
  static native boolean isOwnName(String path);

  /** Gives up a claim that no capture has taken. */
  static native void release(String path);
}
