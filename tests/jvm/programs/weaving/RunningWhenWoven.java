package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * Prints the frame of a method that is running when its class is woven: a class of a new loader that calls into the
 * class at once. With "probe", a probe of another method of the class is registered first.
 */
public final class RunningWhenWoven {
  private static final String TASK = "weaving.RunningWhenWoven$Task";

  @MethodPattern("weaving.RunningWhenWoven$Task:other()")
  public static final class Probe {
    public static void onEnter() {}
  }

  public static final class Task {
    public static String run() throws Exception {
      Calls.awaitWoven(Task.class);
      // As a call that goes on for a while.
      Thread.sleep(200);
      return new Throwable().getStackTrace()[0].toString();
    }

    public static void other() {}
  }

  static final class ChildLoader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    ChildLoader() {
      super(RunningWhenWoven.class.getClassLoader());
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      return name.equals(TASK) ? defineHere(name) : super.loadClass(name, resolve);
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.register(Probe.class);
    System.out.println(new ChildLoader().loadClass(TASK).getMethod("run").invoke(null));
  }
}
