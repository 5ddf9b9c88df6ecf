package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * A loader whose loadClass takes a lock of the program's, as a registry of modules does; the program's one thread holds
 * that lock while it loads two classes through the loader. The first argument says which loader: "plain", not
 * parallel-capable; "self-locking", registered as parallel-capable with a synchronized loadClass; "under-system", a
 * parallel-capable loader whose parent, the system loader ({@link SystemLoader}, which the JVM must be told to use),
 * is neither and takes the lock. With "probe" second, a probe of the first class is registered first.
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

  static final class SelfLockingLoader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    SelfLockingLoader() {
      super(LockedLoader.class.getClassLoader());
    }

    @Override
    protected synchronized Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      synchronized (REGISTRY) {
        return name.equals(TASK) || name.equals(OTHER) ? defineHere(name) : super.loadClass(name, resolve);
      }
    }
  }

  /** Defines the task, and asks its parent for the rest. */
  static final class ChildLoader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    ChildLoader() {
      super(ClassLoader.getSystemClassLoader());
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      return name.equals(TASK) ? defineHere(name) : super.loadClass(name, resolve);
    }
  }

  public static final class SystemLoader extends ClassLoader {
    public SystemLoader(ClassLoader parent) {
      super(parent);
    }

    @Override
    protected synchronized Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      synchronized (REGISTRY) {
        return super.loadClass(name, resolve);
      }
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 1 && args[1].equals("probe"))
      Calls.register(Probe.class);
    ClassLoader loader = switch (args[0]) {
      case "plain" -> new Loader();
      case "self-locking" -> new SelfLockingLoader();
      default -> new ChildLoader();
    };
    ClassLoader other = args[0].equals("under-system") ? ClassLoader.getSystemClassLoader() :
        loader;
        synchronized (REGISTRY) {
          int sum = (int) loader.loadClass(TASK).getMethod("run").invoke(null);
          Thread.sleep(200);
          sum += (int) Class.forName(OTHER, true, other).getMethod("run").invoke(null);
          System.out.println("sum: " + sum);
        }
    }
  }
