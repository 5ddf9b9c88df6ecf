package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * A loader that never comes back when it is asked for a class that it does not define, as one that looks for it
 * across a network that does not answer; and after it, a loader that answers at once. With "probe", a probe of the
 * class that both define is registered first, and the program calls into the second loader's class until the probe
 * hears it.
 */
public final class StuckLoader {
  private static final String TASK = "weaving.StuckLoader$Task";

  @MethodPattern("weaving.StuckLoader$Task:run()")
  public static final class Probe {
    static volatile boolean heard;

    public static void onEnter() {
      heard = true;
    }
  }

  public static final class Task {
    public static int run() {
      return 42;
    }
  }

  static final class Loader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    private final boolean isStuck;

    Loader(boolean isStuck) {
      super(StuckLoader.class.getClassLoader());
      this.isStuck = isStuck;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (name.equals(TASK))
        return defineHere(name);
      if (isStuck && !name.startsWith("java.")) {
        try {
          Thread.sleep(Long.MAX_VALUE);
        } catch (InterruptedException e) {
          throw new ClassNotFoundException(name, e);
        }
      }
      return super.loadClass(name, resolve);
    }
  }

  public static void main(String[] args) throws Exception {
    boolean probe = args.length > 0 && args[0].equals("probe");
    if (probe)
      Calls.register(Probe.class);
    System.out.println("stuck: " + new Loader(true).loadClass(TASK).getMethod("run").invoke(null));
    Thread.sleep(100);
    Class<?> task = new Loader(false).loadClass(TASK);
    System.out.println("answering: " + task.getMethod("run").invoke(null));
    if (probe)
      System.out.println("heard " + Calls.runUntilHeard(task, () -> Probe.heard));
  }
}
