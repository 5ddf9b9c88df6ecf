package weaving;

import com.quorvex.probes.MethodPattern;
import java.io.InputStream;

/**
 * A parallel-capable loader that defines its own copy of the probe's class, as a plug-in does that bundles that
 * library, and locks nothing while it defines a class: with one thread of the program, it never needed to. The
 * program loads the copy itself a moment after its first class. With "probe", the probe is registered first.
 */
public final class Unlocking {
  private static final String TASK = "weaving.Unlocking$Task";
  private static final String PROBE = "weaving.Unlocking$Probe";

  @MethodPattern("weaving.Unlocking$Task:run()")
  public static final class Probe {
    public static void onEnter() {}

    public static int version() {
      return 3;
    }
  }

  public static final class Task {
    public static int run() {
      return 42;
    }
  }

  static final class Loader extends ClassLoader {
    static {
      registerAsParallelCapable();
    }

    Loader() {
      super(Unlocking.class.getClassLoader());
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!name.equals(TASK) && !name.equals(PROBE))
        return super.loadClass(name, resolve);
      Class<?> type = findLoadedClass(name);
      if (type != null)
        return type;
      try (InputStream in = getParent().getResourceAsStream(name.replace('.', '/') + ".class")) {
        byte[] bytes = in.readAllBytes();
        // As from a slow archive.
        Thread.sleep(100);
        return defineClass(name, bytes, 0, bytes.length);
      } catch (Exception e) {
        throw new ClassNotFoundException(name, e);
      }
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.register(Probe.class);
    Loader loader = new Loader();
    int sum = (int) loader.loadClass(TASK).getMethod("run").invoke(null);
    Thread.sleep(30);
    sum += (int) loader.loadClass(PROBE).getMethod("version").invoke(null);
    System.out.println("sum: " + sum);
  }
}
