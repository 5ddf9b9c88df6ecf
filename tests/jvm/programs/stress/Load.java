package stress;

import static stress.Support.*;

import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ThreadLocalRandom;

/** The application of the stress test. Each kind of work checks its own results. */
public final class Load {
  private static final Object[] ourKept = new Object[1000];
  private static final Object ourMonitor = new Object();
  private static boolean ourIsOwned;

  /** The threads are still at work when the JVM ends. */
  public static void start() throws ReflectiveOperationException {
    List<Step> steps = List.of(Load::allocate, Load::throwAndCatch, Load::contend, Load::loadClasses);
    Step everything = () -> {
      for (Step step : steps) {
        step.run();
      }
    };
    for (Step step : steps) {
      Support.start("worker", forEver(step));
    }
    startVirtual("worker", forEver(everything));
    Support.start("starter", forEver(() -> Support.start("short " + System.nanoTime(), everything).join()));
    Support.start("starter", forEver(() -> startVirtual("short", everything).join()));
    Support.start("starter", forEver(Load::dieOfException));
  }

  private static void allocate() {
    ThreadLocalRandom random = ThreadLocalRandom.current();
    for (int i = 0; i < 20; i++) {
      int[] numbers = new int[random.nextInt(2000)];
      Object[] kept = {numbers.clone(), new long[2][i], Integer.toString(i)};
      check(Arrays.equals(numbers, (int[]) kept[0]), "clone");
      ourKept[random.nextInt(ourKept.length)] = kept;
    }
  }

  private static void throwAndCatch() {
    int[] unwound = {0};
    try {
      throwBelow(5, unwound);
    } catch (ArithmeticException e) {
      check(unwound[0] == 6, unwound[0]);
    }
  }

  private static int throwBelow(int depth, int[] unwound) {
    try {
      return depth > 0 ? throwBelow(depth - 1, unwound) : 1 / depth;
    } finally {
      unwound[0]++;
    }
  }

  private static void contend() throws InterruptedException {
    synchronized (ourMonitor) {
      check(!ourIsOwned, "two owners");
      ourIsOwned = true;
      Thread.yield();
      ourIsOwned = false;
      ourMonitor.notifyAll();
      ourMonitor.wait(1);
    }
  }

  private static void loadClasses() throws ReflectiveOperationException {
    Guests.visit(Guests.inOwnLoader(), 1);
    Guests.visit(Guests.hidden(), 0);
  }

  private static void dieOfException() throws InterruptedException {
    Thread thread = new Thread(() -> throwBelow(2, new int[1]));
    thread.setUncaughtExceptionHandler((dying, thrown) -> ourSink = thrown);
    thread.start();
    thread.join();
  }
}
