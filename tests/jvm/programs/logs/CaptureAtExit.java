package logs;

import java.lang.reflect.Field;
import java.lang.reflect.Method;

/**
 * Captures snapshots one after the other, as the agent's timer does, while the JVM exits amid collections: the
 * collections hold the agent's exit open for a while, and captures keep arriving in it. Arguments, both optional: the
 * snapshot flags (0, a performance snapshot) and the pause between captures in milliseconds (2).
 */
public final class CaptureAtExit {
  static volatile byte[] ourGarbage;

  public static void main(String[] args) throws Exception {
    Field field = Class.forName("com.quorvex.runtime.Core").getDeclaredField("ourSnapshots");
    field.setAccessible(true);
    Object snapshots = field.get(null);
    Method capturePeriodic = snapshots.getClass().getDeclaredMethod("capturePeriodic", long.class);
    capturePeriodic.setAccessible(true);
    long flags = args.length > 0 ? Long.parseLong(args[0]) : 0;
    long pauseMs = args.length > 1 ? Long.parseLong(args[1]) : 2;
    startDaemon(() -> {
      try {
        while ((Boolean) capturePeriodic.invoke(snapshots, flags)) {
          // A capture suspends the other threads; the garbage needs them to run between captures.
          Thread.sleep(pauseMs);
        }
      } catch (ReflectiveOperationException | InterruptedException e) {
        throw new AssertionError(e);
      }
    });
    startDaemon(() -> {
      while (true) {
        ourGarbage = new byte[64 * 1024];
      }
    });
    Thread.sleep(300);
  }

  private static void startDaemon(Runnable body) {
    Thread thread = new Thread(body);
    thread.setDaemon(true);
    thread.start();
  }
}
