package weaving;

import com.quorvex.probes.MethodPattern;
import java.util.ArrayList;
import java.util.List;

/**
 * Runs {@link Task} in a loader that, as an OSGi bundle's does, delegates only java.* to its parent, and in one that
 * delegates everything; prints what it computes. With the argument "probe", a probe of that method is registered
 * first; with "construct", a task is made by reflection before anything else of it runs.
 */
public final class Isolated {
  // Not Task.class, which would load it here too.
  private static final String TASK = "weaving.Isolated$Task";

  @MethodPattern("weaving.Isolated$Task:run()")
  public static final class Probe {
    public static void onEnter() {}
  }

  public static final class Task {
    public static String run() {
      List<String> words = new ArrayList<>();
      for (int i = 1; i <= 5; i++) {
        words.add(Integer.toString(i * i));
      }
      return String.join(" ", words);
    }
  }

  /** Defines the task itself. */
  abstract static class TaskLoader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    TaskLoader() {
      super(Isolated.class.getClassLoader());
    }

    Class<?> defineTask(String name) throws ClassNotFoundException {
      if (!name.equals(TASK))
        throw new ClassNotFoundException(name);
      return defineHere(name);
    }
  }

  /** Takes only java.* from elsewhere. */
  static final class BundleLoader extends TaskLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      return name.startsWith("java.") ? super.loadClass(name, resolve) : defineTask(name);
    }
  }

  /** Takes everything else from its parent, and so from the boot class path too. */
  static final class ChildLoader extends TaskLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      return name.equals(TASK) ? defineTask(name) : super.loadClass(name, resolve);
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.register(Probe.class);
    boolean construct = args.length > 0 && args[0].equals("construct");
    Class<?> task = null;
    for (ClassLoader loader : new ClassLoader[] {new BundleLoader(), new ChildLoader()}) {
      task = loader.loadClass(TASK);
      if (construct)
        task.getConstructor().newInstance();
      System.out.println(loader.getClass().getSimpleName() + ": " + task.getMethod("run").invoke(null));
    }
    // That of the child loader, which reaches what the woven code calls.
    Calls.awaitWoven(task);
  }
}
