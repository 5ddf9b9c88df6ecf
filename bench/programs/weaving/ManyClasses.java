package weaving;

import com.quorvex.probes.MethodPattern;
import com.quorvex.runtime.Callback;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * usage: ManyClasses count [probe [awaiting]]
 *
 * <p>Defines `count` classes in one new loader before it links any, as a loader does that defines a whole archive at
 * once, then runs each; prints the microseconds that one class took on average. With "probe", a probe of all of them
 * is registered first; with "awaiting" too, a probe of none of them whose class no loader has, which the agent then
 * looks for among the classes that loaders define.
 */
public final class ManyClasses {
  private static final String TEMPLATE = "Task00000";

  @MethodPattern("weaving.ManyClasses$Task*:run()")
  public static final class Probe {
    public static void onEnter() {}
  }

  /** Registered as the class {@link #AWAITED}, which no loader has. */
  @MethodPattern("weaving.Nowhere:run()")
  public static final class Unheard {
    public static void onEnter() {}
  }

  private static final String AWAITED = "weaving/ManyClasses$Unknown";

  /** Each class is a copy of this one under its own name, of the same length. */
  public static final class Task00000 {
    public static int run() {
      return 42;
    }
  }

  static final class CopyingLoader extends ClassLoader {
    private final byte[] myTemplate;

    CopyingLoader(byte[] template) {
      super(ManyClasses.class.getClassLoader());
      myTemplate = template;
    }

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
      String suffix = name.substring(name.length() - TEMPLATE.length());
      if (!suffix.startsWith("Task"))
        throw new ClassNotFoundException(name);
      byte[] bytes =
          rename(myTemplate, TEMPLATE.getBytes(StandardCharsets.US_ASCII), suffix.getBytes(StandardCharsets.US_ASCII));
      return defineClass(name, bytes, 0, bytes.length);
    }
  }

  private static byte[] bytes(String text) {
    return text.getBytes(StandardCharsets.US_ASCII);
  }

  static byte[] rename(byte[] template, byte[] from, byte[] to) {
    byte[] bytes = template.clone();
    for (int i = 0; i + from.length <= bytes.length; i++) {
      if (Arrays.equals(bytes, i, i + from.length, from, 0, from.length))
        System.arraycopy(to, 0, bytes, i, to.length);
    }
    return bytes;
  }

  public static void main(String[] args) throws Exception {
    int count = Integer.parseInt(args[0]);
    if (args.length > 1 && args[1].equals("probe")) {
      Callback.addProbePath(ManyClasses.class.getProtectionDomain().getCodeSource().getLocation().getPath());
      String error = Callback.registerProbesByName(new String[] {Probe.class.getName()});
      if (error != null)
        throw new AssertionError(error);
    }
    if (args.length > 2 && args[2].equals("awaiting")) {
      byte[] unheard;
      try (InputStream in = ManyClasses.class.getResourceAsStream("ManyClasses$Unheard.class")) {
        unheard = rename(in.readAllBytes(), bytes("weaving/ManyClasses$Unheard"), bytes(AWAITED));
      }
      String error = Callback.registerProbesByBytecode(new byte[][] {unheard, null}, false, false);
      if (error != null)
        throw new AssertionError(error);
    }
    byte[] template;
    try (InputStream in = ManyClasses.class.getResourceAsStream("ManyClasses$" + TEMPLATE + ".class")) {
      template = in.readAllBytes();
    }
    long start = System.nanoTime();
    ClassLoader loader = new CopyingLoader(template);
    List<Class<?>> types = new ArrayList<>();
    for (int i = 1; i <= count; i++) types.add(loader.loadClass(String.format("weaving.ManyClasses$Task%05d", i)));
    long sum = 0;
    for (Class<?> type : types) sum += (Integer) type.getMethod("run").invoke(null);
    long elapsed = System.nanoTime() - start;
    if (sum != 42L * count)
      throw new AssertionError(sum);
    System.out.println("class " + elapsed / 1000.0 / count);
  }
}
