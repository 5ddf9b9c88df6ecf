package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * A loader, not parallel-capable, whose loadClass takes a lock of the program's, as a registry of modules does; the
 * program's one thread holds that lock while it loads two classes through the loader. With "probe", a probe of the
 * first is registered first.
 */
public final class LockedLoader {
  private static final String TASK = "weaving.LockedLoader$Task";
  private static final String OTHER = "weaving.LockedLoader$Other";
  private static final Object REGISTRY = new Object();

  @MethodPattern("weaving.LockedLoader$Task:run()")
  public static final class Probe {
    public static void onEnter() {}
  }

  public static final class Task {
    public static int run() {
      return 42;
    }
  }

  public static final class Other {
    public static int run() {
      return 7;
    }
  }

  static final class Loader extends DefiningLoader {
    Loader() {
      super(LockedLoader.class.getClassLoader());
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      synchronized (REGISTRY) {
        return name.equals(TASK) || name.equals(OTHER) ? defineHere(name) : super.loadClass(name, resolve);
      }
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.register(Probe.class);
    Loader loader = new Loader();
    synchronized (REGISTRY) {
      int sum = (int) loader.loadClass(TASK).getMethod("run").invoke(null);
      Thread.sleep(200);
      sum += (int) loader.loadClass(OTHER).getMethod("run").invoke(null);
      System.out.println("sum: " + sum);
    }
  }
}
