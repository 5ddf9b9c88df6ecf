package stress;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;

final class Support {
  private static final int FAILED = 70;

  interface Step {
    void run() throws Exception;
  }

  static volatile Object ourSink;

  /** Once the JVM exits, the agent refuses what it can no longer do, and that is no failure. */
  private static volatile boolean ourIsExiting;

  static {
    Runtime.getRuntime().addShutdownHook(new Thread(() -> ourIsExiting = true));
  }

  static void check(boolean condition, Object message) {
    if (!condition) {
      throw new AssertionError(message);
    }
  }

  /** A daemon thread. Whatever the step throws before the JVM exits ends the JVM. */
  static Thread start(String name, Step step) {
    Thread thread = new Thread(() -> runOrHalt(step), name);
    thread.setDaemon(true);
    thread.start();
    return thread;
  }

  /** A platform thread where the JVM has no virtual ones. */
  static Thread startVirtual(String name, Step step) throws ReflectiveOperationException {
    if (Runtime.version().feature() < 21) {
      return start(name, step);
    }
    Runnable body = () -> runOrHalt(step);
    return (Thread) Thread.class.getMethod("startVirtualThread", Runnable.class).invoke(null, body);
  }

  /** The pause leaves the other tests some CPU, and moves a virtual thread from carrier to carrier. */
  static Step forEver(Step step) {
    return () -> {
      while (true) {
        step.run();
        Thread.sleep(1);
      }
    };
  }

  static byte[] classFile(String simpleName) {
    try (InputStream in = Support.class.getResourceAsStream(simpleName + ".class")) {
      return in.readAllBytes();
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  private static void runOrHalt(Step step) {
    try {
      step.run();
    } catch (Throwable failure) {
      if (ourIsExiting) {
        return;
      }
      failure.printStackTrace();
      Runtime.getRuntime().halt(FAILED);
    }
  }
}
