package sampling;

import com.quorvex.runtime.Callback;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;

/** What the sampled programs share. */
final class Work {
  private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
  private static volatile long sink;

  /** Uses this much CPU time, however long that takes. */
  static void burn(long cpuMs) {
    long end = THREADS.getCurrentThreadCpuTime() + cpuMs * 1_000_000;
    while (THREADS.getCurrentThreadCpuTime() < end) {
      for (int i = 0; i < 10_000; i++) {
        sink += i;
      }
    }
  }

  /** Prints "name=line" for the caller's line, and passes the value through. */
  static long mark(String name, long value) {
    System.out.println(name + "=" + new Throwable().getStackTrace()[1].getLineNumber());
    return value;
  }

  static void capture(String name) {
    String error = Callback.captureSnapshot(name + ".snapshot", 0, 0);
    if (error != null) {
      throw new AssertionError(error);
    }
  }

  static Thread start(String name, Runnable body) {
    Thread thread = new Thread(body, name);
    thread.setDaemon(true);
    thread.start();
    return thread;
  }
}
