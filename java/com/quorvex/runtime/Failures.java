package com.quorvex.runtime;

/** Tells the user of a failure, on the process's standard error (not the program's System.err) and in the log. */
final class Failures {
  private Failures() {}

  /** Never throws, not even when the heap is exhausted. */
  static void report(String what, Object reason) {
    String text = what;
    try {
      text = what + ": " + reason;
      Callback.messageToStderr(text + "\n");
    } catch (Throwable noMemoryForTheText) {
      Callback.messageToStderr(text);
    }
    Callback.messageToLogFile(text);
  }
}
