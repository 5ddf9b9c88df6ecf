package recording;

import static recording.Support.*;

import com.quorvex.runtime.Callback;

/** Throws one class of exception per way of handling it, with a snapshot before and after a clearing. */
public final class Throwing {
  static final class Caught extends RuntimeException {}

  static final class Uncaught extends RuntimeException {}

  static final class Rethrown extends RuntimeException {}

  static final class Reused extends RuntimeException {}

  static final class Unseen extends RuntimeException {}

  public static void main(String[] args) {
    // More than one buffer holds.
    for (int i = 0; i < 1000; i++) {
      catchIt(new Caught());
    }
    try {
      throughFinally(new Rethrown());
    } catch (Rethrown e) {
      ourSink = e;
    }
    Thread.setDefaultUncaughtExceptionHandler((thread, e) -> {});
    runOn("dying", () -> throughFinally(new Uncaught()));
    if (args[0].equals("overflow")) {
      overflowStack();
    }

    Callback.disableExceptionTelemetry();
    catchIt(new Unseen());
    Callback.enableExceptionTelemetry();

    Reused reused = new Reused();
    for (int i = 0; i < 3; i++) {
      catchIt(reused);
    }
    capture("first");

    catchIt(new Caught());
    catchIt(reused);
    Callback.clearExceptions();
    catchIt(reused);
    capture("cleared");
  }

  private static void throwIt(RuntimeException exception) {
    throw exception;
  }

  static void catchIt(RuntimeException exception) {
    try {
      throwIt(exception);
    } catch (RuntimeException e) {
      ourSink = e;
    }
  }

  private static void throughFinally(RuntimeException exception) {
    try {
      throwIt(exception);
    } finally {
      ourSink = null;
    }
  }

  private static void overflowStack() {
    try {
      recurse();
    } catch (StackOverflowError e) {
      ourSink = e;
    }
  }

  private static void recurse() {
    recurse();
  }
}
