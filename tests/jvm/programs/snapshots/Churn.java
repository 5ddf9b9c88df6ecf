package snapshots;

import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.util.concurrent.locks.LockSupport;

/** Keeps making objects, classes and threads, on virtual threads if the JVM has them. */
public final class Churn {
  static final Object[] ourSlots = new Object[500];
  private static volatile boolean ourStopped;

  public static void start() throws ReflectiveOperationException {
    for (int i = 0; i < 2; i++) {
      if (Runtime.version().feature() >= 21) {
        Method start = Thread.class.getMethod("startVirtualThread", Runnable.class);
        start.invoke(null, (Runnable) Churn::churn);
      } else {
        Requests.startDaemon("churn", Churn::churn);
      }
    }
  }

  /** Lets the JVM come to rest: it can hang if it exits while it is reporting freed objects. */
  public static void stop() throws InterruptedException {
    ourStopped = true;
    Thread.sleep(500);
  }

  private static void churn() {
    for (int i = 0; !ourStopped; i++) {
      ourSlots[i % ourSlots.length] = new Object[] {new int[i % 7], new Object[i % 5], Integer.toString(i)};
      if (i % 200 == 0) {
        ClassLoader loader = new ClassLoader() {};
        ourSlots[0] = Proxy.newProxyInstance(loader, new Class<?>[] {Runnable.class}, (proxy, method, values) -> null);
        Requests.startDaemon("short", () -> LockSupport.parkNanos(1_000_000));
      }
      for (long end = System.nanoTime() + 200_000; System.nanoTime() < end;) {
        Thread.onSpinWait();
      }
    }
  }
}
