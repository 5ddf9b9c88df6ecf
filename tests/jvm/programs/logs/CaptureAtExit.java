package logs;

import java.lang.reflect.Field;
import java.lang.reflect.Method;

/**
 * Captures snapshots one after the other, as a program may through the agent, while the JVM exits amid collections:
 * the collections hold the agent's exit open for a while, and captures keep arriving in it. Arguments, all optional:
 * the snapshot flags (0, a performance snapshot), the pause between captures in milliseconds (2) and the number of
 * threads that capture (1).
 */
public final class CaptureAtExit {
  static volatile byte[] ourGarbage;

  public static void main(String[] args) throws Exception {
    Field field = Class.forName("com.quorvex.runtime.Core").getDeclaredField("ourSnapshots");
    field.setAccessible(true);
    Object snapshots = field.get(null);
    Method capture = snapshots.getClass().getDeclaredMethod("capture", long.class);
    capture.setAccessible(true);
    long flags = args.length > 0 ? Long.parseLong(args[0]) : 0;
    long pauseMs = args.length > 1 ? Long.parseLong(args[1]) : 2;
    int threads = args.length > 2 ? Integer.parseInt(args[2]) : 1;
    for (int i = 0; i < threads; i++) {
      startDaemon(() -> {
        try {
          while (true) {
            capture.invoke(snapshots, flags);
            // A capture suspends the other threads; the garbage needs them to run between captures.
            Thread.sleep(pauseMs);
          }
        } catch (ReflectiveOperationException | InterruptedException e) {
          throw new AssertionError(e);
        }
      });
    }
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
