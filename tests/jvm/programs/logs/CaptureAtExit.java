package logs;

import java.lang.reflect.Field;
import java.lang.reflect.Method;

/**
 * Captures performance snapshots one after the other, as the agent's timer does, while the JVM exits amid collections:
 * the collections hold the agent's exit open for a while, and captures keep arriving in it.
 */
public final class CaptureAtExit {
  static volatile byte[] ourGarbage;

  public static void main(String[] args) throws Exception {
    Field field = Class.forName("com.quorvex.runtime.Core").getDeclaredField("ourSnapshots");
    field.setAccessible(true);
    Object snapshots = field.get(null);
    Method capturePeriodic = snapshots.getClass().getDeclaredMethod("capturePeriodic", long.class);
    capturePeriodic.setAccessible(true);
    startDaemon(() -> {
      try {
        while ((Boolean) capturePeriodic.invoke(snapshots, 0L)) {
          // A capture suspends the other threads; the garbage needs them to run between captures.
          Thread.sleep(2);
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
