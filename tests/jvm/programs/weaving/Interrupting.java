package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * A loader that leaves the thread that loads through it interrupted, as one does that catches an InterruptedException
 * and sets the status again; after it, a loader that waits a moment before it delegates. With "probe", a probe of the
 * class that both define is registered first, and the program calls into the second loader's class until the probe
 * hears it.
 */
public final class Interrupting {
  private static final String TASK = "weaving.Interrupting$Task";

  @MethodPattern("weaving.Interrupting$Task:run()")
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

    private final boolean interrupts;

    Loader(boolean interrupts) {
      super(Interrupting.class.getClassLoader());
      this.interrupts = interrupts;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (name.equals(TASK))
        return defineHere(name);
      if (!name.startsWith("java.")) {
        if (interrupts) {
          Thread.currentThread().interrupt();
        } else {
          try {
            Thread.sleep(1);
          } catch (InterruptedException e) {
            throw new ClassNotFoundException(name, e);
          }
        }
      }
      return super.loadClass(name, resolve);
    }
  }

  public static void main(String[] args) throws Exception {
    boolean probe = args.length > 0 && args[0].equals("probe");
    if (probe)
      Calls.register(Probe.class);
    System.out.println("interrupting: " + new Loader(true).loadClass(TASK).getMethod("run").invoke(null));
    Thread.interrupted();
    Thread.sleep(200);
    Class<?> task = new Loader(false).loadClass(TASK);
    System.out.println("waiting: " + task.getMethod("run").invoke(null));
    if (probe)
      System.out.println("heard " + Calls.runUntilHeard(task, () -> Probe.heard));
  }
}
