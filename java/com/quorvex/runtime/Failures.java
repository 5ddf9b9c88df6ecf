package com.quorvex.runtime;

/** Tells the user of a failure, on the process's standard error (not the program's System.err) and in the log. */
final class Failures {
  /** What the natives throw for a request refused only because the JVM is exiting, which is no failure. */
  private static final String JVM_EXITING = "the JVM is exiting";

  private Failures() {}

  /** Never throws, not even when the heap is exhausted. A refusal at exit goes to the log only. */
  static void report(String what, Object reason) {
    if (isRefusalAtExit(reason)) {
      Callback.messageToLogFile(what + ": " + JVM_EXITING);
      return;
    }
    String text = what;
    try {
      text = what + ": " + reason;
      Callback.messageToStderr(text + "\n");
    } catch (Throwable noMemoryForTheText) {
      Callback.messageToStderr(text);
    }
    Callback.messageToLogFile(text);
  }

  private static boolean isRefusalAtExit(Object reason) {
    return reason instanceof RuntimeException && JVM_EXITING.equals(((RuntimeException) reason).getMessage());
  }
}
