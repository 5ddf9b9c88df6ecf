package weaving;

import com.quorvex.probes.MethodPattern;
import com.quorvex.runtime.Callback;
import java.io.InputStream;
import java.lang.reflect.Array;
import java.util.ArrayList;
import java.util.List;

/**
 * While every allocation is sampled, some threads define the probed task in new loaders that keep ClassLoader's own
 * loadClass, whose answer comes from their parent, and others make array classes of classes of new loaders, whose
 * mirrors the JVM allocates while it holds its lock of array classes. Prints how many tasks ran. With "probe", the
 * probe is registered first.
 */
public final class ArraysBesideNewLoaders {
  private static final int ROUNDS = 400;
  private static final int THREADS = 4;

  @MethodPattern("weaving.ArraysBesideNewLoaders$Task:run()")
  public static final class Probe {
    public static void onEnter() {}
  }

  public static final class Task {
    public static int run() {
      return 1;
    }
  }

  public static final class Element {}

  static Class<?> defineInNewLoader(String name, byte[] bytes) {
    return new ClassLoader(ArraysBesideNewLoaders.class.getClassLoader()) {
      final Class<?> defined = defineClass(name, bytes, 0, bytes.length);
    }.defined;
  }

  static byte[] classFile(String name) throws Exception {
    try (InputStream in = ArraysBesideNewLoaders.class.getResourceAsStream("/" + name.replace('.', '/') + ".class")) {
      return in.readAllBytes();
    }
  }

  public static void main(String[] args) throws Exception {
    if (args.length > 0 && args[0].equals("probe"))
      Calls.register(Probe.class);
    String refused = Callback.startAllocationRecording(1, 4096, 0x2002);
    if (refused != null)
      throw new IllegalStateException(refused);
    byte[] task = classFile(Task.class.getName());
    byte[] element = classFile(Element.class.getName());
    int[] runs = new int[THREADS];
    List<Thread> threads = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      int index = t;
      threads.add(new Thread(() -> {
        try {
          for (int i = 0; i < ROUNDS; i++)
            runs[index] += (int) defineInNewLoader(Task.class.getName(), task).getMethod("run").invoke(null);
        } catch (ReflectiveOperationException e) {
          throw new IllegalStateException(e);
        }
      }));
      threads.add(new Thread(() -> {
        for (int i = 0; i < ROUNDS; i++) Array.newInstance(defineInNewLoader(Element.class.getName(), element), 1);
      }));
    }
    for (Thread thread : threads) thread.start();
    for (Thread thread : threads) thread.join();
    int sum = 0;
    for (int run : runs) sum += run;
    Callback.stopAllocationRecording();
    System.out.println("runs: " + sum);
  }
}
