package weaving;

import com.quorvex.runtime.Callback;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * usage: NewLoaders loaders classes [probe]
 *
 * <p>Makes `loaders` new loaders one after another, and in each loads, links and runs `classes` classes that a probe
 * names, as a program does that starts plug-ins; prints the milliseconds that all of it took. With "probe", the probe
 * is registered first.
 */
public final class NewLoaders {
  public static void main(String[] args) throws Exception {
    int loaders = Integer.parseInt(args[0]);
    int classes = Integer.parseInt(args[1]);
    if (args.length > 2 && args[2].equals("probe")) {
      Callback.addProbePath(NewLoaders.class.getProtectionDomain().getCodeSource().getLocation().getPath());
      String error = Callback.registerProbesByName(new String[] {ManyClasses.Probe.class.getName()});
      if (error != null)
        throw new AssertionError(error);
    }
    byte[] template;
    try (InputStream in = ManyClasses.class.getResourceAsStream("ManyClasses$Task00000.class")) {
      template = in.readAllBytes();
    }
    List<ClassLoader> kept = new ArrayList<>();
    long sum = 0;
    long start = System.nanoTime();
    for (int i = 0; i < loaders; i++) {
      ClassLoader loader = new ManyClasses.CopyingLoader(template);
      kept.add(loader);
      for (int j = 1; j <= classes; j++) {
        Class<?> type = loader.loadClass(String.format("weaving.ManyClasses$Task%05d", j));
        sum += (Integer) type.getMethod("run").invoke(null);
      }
    }
    long elapsed = System.nanoTime() - start;
    if (sum != 42L * loaders * classes)
      throw new AssertionError(sum);
    System.out.println("loaders " + elapsed / 1e6);
  }
}
