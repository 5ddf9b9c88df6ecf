package weaving;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.CyclicBarrier;

/**
 * Two loaders that are not parallel-capable and delegate to each other, as the loaders of bundles that import each
 * other's packages do: each defines one task and the probe of the other's task. In each round a new pair is loaded by
 * two threads at once, and then the tasks run; prints the sum of what they compute. With the argument "probe", the
 * probes are registered first by name.
 */
public final class Cyclic {
  private static final String PREFIX = "weaving.Cyclic$";
  private static final int ROUNDS = 50;

  public static final class LeftTask {
    public static int run() {
      return 1;
    }
  }

  public static final class RightTask {
    public static int run() {
      return 2;
    }
  }

  /** Defined by the right loader. */
  @MethodPattern("weaving.Cyclic$LeftTask:run()")
  public static final class LeftProbe {
    public static void onEnter() {}
  }

  /** Defined by the left loader. */
  @MethodPattern("weaving.Cyclic$RightTask:run()")
  public static final class RightProbe {
    public static void onEnter() {}
  }

  /** Defines its own names, asks the other loader for the other's, and the parent for the rest. */
  static final class SideLoader extends DefiningLoader {
    private final String[] myNames;
    SideLoader myOther;

    SideLoader(String... names) {
      super(Cyclic.class.getClassLoader());
      myNames = names;
    }

    private boolean isOwn(String name) {
      for (String own : myNames) {
        if (name.equals(PREFIX + own))
          return true;
      }
      return false;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (isOwn(name))
        return defineHere(name);
      if (myOther.isOwn(name))
        return myOther.loadClass(name);
      return super.loadClass(name, resolve);
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.registerByName(PREFIX + "LeftProbe", PREFIX + "RightProbe");
    int sum = 0;
    for (int round = 0; round < ROUNDS; round++) {
      SideLoader left = new SideLoader("LeftTask", "RightProbe");
      SideLoader right = new SideLoader("RightTask", "LeftProbe");
      left.myOther = right;
      right.myOther = left;
      CyclicBarrier start = new CyclicBarrier(2);
      Class<?>[] tasks = new Class<?>[ 2 ];
      Thread[] threads = {
          new Thread(() -> tasks[0] = loadAfter(start, left, "LeftTask")),
          new Thread(() -> tasks[1] = loadAfter(start, right, "RightTask")),
      };
      for (Thread thread : threads) thread.start();
      for (Thread thread : threads) thread.join();
      for (Class<?> task : tasks) sum += (Integer) task.getMethod("run").invoke(null);
    }
    System.out.println("sum: " + sum);
  }

  private static Class<?> loadAfter(CyclicBarrier start, ClassLoader loader, String name) {
    try {
      start.await();
      return loader.loadClass(PREFIX + name);
    } catch (Exception e) {
      throw new IllegalStateException(e);
    }
  }
}
