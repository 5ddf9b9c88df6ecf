package weaving;

import com.quorvex.probes.MethodPattern;
import java.io.IOException;
import java.io.InputStream;

/**
 * Defines a class in a new parallel-capable loader, links it, and defines it once more, as code generators that race
 * each other do, taking the JVM's refusal (LinkageError: duplicate class definition) for an answer. The loader answers
 * slowly for the names that it does not define, so that the second definition comes before its answer. With "probe",
 * a probe of the class is registered first, and the program calls into the class until the probe hears it.
 */
public final class DefinedAgain {
  private static final String TASK = "weaving.DefinedAgain$Task";

  public static final class Task {
    public static int run() {
      return 42;
    }
  }

  @MethodPattern("weaving.DefinedAgain$Task:run()")
  public static final class Probe {
    static volatile boolean heard;

    public static void onEnter() {
      heard = true;
    }
  }

  static final class SlowLoader extends ClassLoader {
    static {
      registerAsParallelCapable();
    }

    SlowLoader() {
      super(DefinedAgain.class.getClassLoader());
    }

    Class<?> define() throws IOException {
      try (InputStream in = getParent().getResourceAsStream(TASK.replace('.', '/') + ".class")) {
        byte[] bytes = in.readAllBytes();
        return defineClass(TASK, bytes, 0, bytes.length);
      }
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!name.startsWith("java.")) {
        try {
          Thread.sleep(300);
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
    SlowLoader loader = new SlowLoader();
    Class<?> task = loader.define();
    System.out.println("run: " + task.getMethod("run").invoke(null));
    try {
      loader.define();
      System.out.println("defined twice");
    } catch (LinkageError e) {
      System.out.println("refused: " + e.getClass().getName());
    }
    if (probe)
      System.out.println("heard " + Calls.runUntilHeard(task, () -> Probe.heard));
  }
}
