package weaving;

import com.quorvex.probes.MethodPattern;

/**
 * A loader that consults a class it defined, {@link Task}, whenever it is asked for a name of its own, as a loader with
 * a resolver of its own does; prints the value that the task's initializer computes. With the argument "probe", the
 * probe of the task is registered first by name; with "isolated" after it, the loader finds nothing but java.*
 * elsewhere, as an OSGi bundle's loader does by default.
 */
public final class Consulting {
  private static final String TASK = "weaving.Consulting$Task";
  private static final String PROBE = "weaving.Consulting$Probe";

  @MethodPattern("weaving.Consulting$Task:run()")
  public static final class Probe {
    public static void onEnter() {}
  }

  public static final class Task {
    public static final int VALUE = run();

    public static int run() {
      return 6 * 7;
    }
  }

  static final class ConsultingLoader extends DefiningLoader {
    static {
      registerAsParallelCapable();
    }

    private final boolean myIsIsolated;

    ConsultingLoader(boolean isolated) {
      super(Consulting.class.getClassLoader());
      myIsIsolated = isolated;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (name.equals(TASK))
        return defineHere(name);
      if (name.startsWith("java."))
        return super.loadClass(name, resolve);
      Class.forName(TASK, true, this);
      if (myIsIsolated)
        throw new ClassNotFoundException(name);
      return super.loadClass(name, resolve);
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.registerByName(PROBE);
    ClassLoader loader = new ConsultingLoader(args.length > 1 && args[1].equals("isolated"));
    System.out.println("value: " + loader.loadClass(TASK).getField("VALUE").get(null));
  }
}
