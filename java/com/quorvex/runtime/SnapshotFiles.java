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
   * Creates an empty file at an absolute path, and the missing directories. False if it exists; other failures throw.
   */
  static native boolean createNew(String path);

  static native void deleteIfEmpty(String path);
}
