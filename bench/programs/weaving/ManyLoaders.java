package weaving;

import com.quorvex.probes.MethodPattern;
import com.quorvex.runtime.Callback;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * usage: ManyLoaders count [probe]
 *
 * <p>Defines one class in each of `count` new loaders, all kept alive, and runs it once; prints the microseconds that
 * one loader took on average. With "probe", a probe of that class is registered first.
 */
public final class ManyLoaders {
  private static final String TASK = "weaving.ManyLoaders$Task";

  @MethodPattern("weaving.ManyLoaders$Task:run()")
  public static final class Probe {
    public static void onEnter() {}
  }

  public static final class Task {
    public static int run() {
      return 42;
    }
  }

  static final class TaskLoader extends ClassLoader {
    static {
      registerAsParallelCapable();
    }

    private final byte[] myBytes;

    TaskLoader(byte[] bytes) {
      super(ManyLoaders.class.getClassLoader());
      myBytes = bytes;
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!name.equals(TASK))
        return super.loadClass(name, resolve);
      synchronized (getClassLoadingLock(name)) {
        Class<?> type = findLoadedClass(name);
        return type != null ? type : defineClass(name, myBytes, 0, myBytes.length);
      }
    }
  }

  public static void main(String[] args) throws Exception {
    int count = Integer.parseInt(args[0]);
    if (args.length > 1 && args[1].equals("probe")) {
      Callback.addProbePath(ManyLoaders.class.getProtectionDomain().getCodeSource().getLocation().getPath());
      String error = Callback.registerProbesByName(new String[] {Probe.class.getName()});
      if (error != null)
        throw new AssertionError(error);
    }
    byte[] bytes;
    try (InputStream in = ManyLoaders.class.getResourceAsStream("ManyLoaders$Task.class")) {
      bytes = in.readAllBytes();
    }
    List<ClassLoader> loaders = new ArrayList<>();
    long sum = 0;
    long start = System.nanoTime();
    for (int i = 0; i < count; i++) {
      ClassLoader loader = new TaskLoader(bytes);
      loaders.add(loader);
      sum += (Integer) loader.loadClass(TASK).getMethod("run").invoke(null);
    }
    long elapsed = System.nanoTime() - start;
    if (sum != 42L * count)
      throw new AssertionError(sum);
    System.out.println("loader " + elapsed / 1000.0 / loaders.size());
  }
}
