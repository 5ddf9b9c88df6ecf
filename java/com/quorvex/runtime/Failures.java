package com.quorvex.runtime;

import java.util.HashSet;
import java.util.Set;
import java.util.concurrent.atomic.AtomicBoolean;

/** Tells the user of a failure, on the process's standard error (not the program's System.err) and in the log. */
final class Failures {
  /** What the natives throw for a request refused only because the JVM is exiting, which is no failure. */
  private static final String JVM_EXITING = "the JVM is exiting";

  /** Enough for the few reasons that a session's captures fail for; beyond it the console hears each again. */
  private static final int MAX_SHOWN = 64;

  private static final AtomicBoolean ourCaptureRefusalShown = new AtomicBoolean();

  /** What the console has shown of failures: a timer that fails for one reason would repeat it at every capture. */
  private static final Set<String> ourShownTexts = new HashSet<>();

  private Failures() {}

  /** Never throws, not even when the heap is exhausted. A refusal at exit goes to the log only. */
  static void report(String what, Object reason) {
    if (isRefusalAtExit(reason)) {
      Callback.messageToLogFile(what + ": " + JVM_EXITING);
      return;
    }
    print(what, reason);
  }

  /**
   * As report, but a capture refused at exit loses a snapshot all the same, and the user is told of the first on the
   * console too. A timer that keeps asking while the JVM exits would fill it with the others.
   */
  static void reportCapture(String what, Object reason) {
    if (isRefusalAtExit(reason) && !ourCaptureRefusalShown.compareAndSet(false, true)) {
      Callback.messageToLogFile(what + ": " + JVM_EXITING);
      return;
    }
    print(what, isRefusalAtExit(reason) ? JVM_EXITING : reason);
  }

  /**
   * As reportCapture, for a snapshot of that path that failed: the console hears each error once, whatever the path.
   */
  static void reportCapture(String what, String path, String error) {
    String text = what;
    boolean shows = true;
    try {
      text = what + ": " + path + ": " + error;
      shows = isNew(what + ": " + error);
    } catch (Throwable noMemoryForTheText) {
      // The short text, then.
    }
    tell(text, shows);
  }

  private static void print(String what, Object reason) {
    String text = what;
    boolean shows = true;
    try {
      text = what + ": " + describe(reason);
      shows = !(reason instanceof ToldFailure) && isNew(text);
    } catch (Throwable noMemoryForTheText) {
      // The short text, then.
    }
    tell(text, shows);
  }

  /** The log has every text; the console those that it has not been told. */
  private static void tell(String text, boolean shows) {
    if (shows) {
      try {
        Callback.messageToStderr(text + "\n");
      } catch (Throwable noMemoryForTheLine) {
        Callback.messageToStderr(text);
      }
    }
    Callback.messageToLogFile(text);
  }

  /** The library's exceptions carry a sentence for the user; the name of their class would tell nothing. */
  private static String describe(Object reason) {
    if (reason instanceof Throwable) {
      Throwable failure = (Throwable) reason;
      String message = failure.getMessage();
      boolean isTheLibrarys = failure.getClass() == RuntimeException.class || failure instanceof ToldFailure;
      return isTheLibrarys && message != null ? message : failure.toString();
    }
    return String.valueOf(reason);
  }

  private static boolean isNew(String text) {
    synchronized (ourShownTexts) {
      return ourShownTexts.size() >= MAX_SHOWN || ourShownTexts.add(text);
    }
  }

  private static boolean isRefusalAtExit(Object reason) {
    return reason instanceof RuntimeException && JVM_EXITING.equals(((RuntimeException) reason).getMessage());
  }
}
