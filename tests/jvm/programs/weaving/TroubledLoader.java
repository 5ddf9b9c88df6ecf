package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * A loader that misbehaves when it is asked for a class that it does not define, and after it, one that behaves. The
 * first argument says how: "stuck", the first never comes back, as one that looks for the class across a network that
 * does not answer, and the second answers at once; "interrupting", the first leaves the thread interrupted, as one does
 * that catches an InterruptedException and sets the status again, and the second waits a moment before it delegates.
 * With "probe" second, a probe of the class that both define is registered first, and the program calls into the
 * second loader's class until the probe hears it.
 */
public final class TroubledLoader {
  private static final String TASK = "weaving.TroubledLoader$Task";

  @MethodPattern("weaving.TroubledLoader$Task:run()")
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

    private final String myTrouble; // null for none

    Loader(String trouble) {
      super(TroubledLoader.class.getClassLoader());
      myTrouble = trouble;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (name.equals(TASK))
        return defineHere(name);
      if (!name.startsWith("java.")) {
        if ("interrupting".equals(myTrouble)) {
          Thread.currentThread().interrupt();
        } else {
          try {
            Thread.sleep(myTrouble == null ? 1 : Long.MAX_VALUE);
          } catch (InterruptedException e) {
            throw new ClassNotFoundException(name, e);
          }
        }
      }
      return super.loadClass(name, resolve);
    }
  }

  public static void main(String[] args) throws Exception {
    String trouble = args[0];
    boolean probe = args.length > 1 && args[1].equals("probe");
    if (probe)
      Calls.register(Probe.class);
    System.out.println(trouble + ": " + new Loader(trouble).loadClass(TASK).getMethod("run").invoke(null));
    Thread.interrupted();
    Thread.sleep(200);
    Class<?> task = new Loader(null).loadClass(TASK);
    System.out.println("answering: " + task.getMethod("run").invoke(null));
    if (probe)
      System.out.println("heard " + Calls.runUntilHeard(task, () -> Probe.heard));
  }
}
