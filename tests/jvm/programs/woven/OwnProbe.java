package woven;

import static java.nio.charset.StandardCharsets.ISO_8859_1;

import com.quorvex.runtime.Callback;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.function.IntUnaryOperator;

/**
 * A plug-in whose loader alone has its probe, which is registered by its class file for the plug-in's own {@link
 * Work}: calls that Work 500 times and prints how many its probe heard. The first argument says who registers it when:
 * <ul>
 *   <li>plugin: the plug-in's own code, once its loader is made;
 *   <li>defined: the program, once the plug-in's code has run its probe's class, which its loader defined;
 *   <li>none: the program, before the plug-in's loader is made, which then defines the probe's class, as a plug-in
 *       that reads its probe's counts does; the calls begin once the probe hears one, or after 10 s;
 *   <li>older-copy: as none, with another loader's older copy of the probe's class, which lacks its callback, run
 *       first.
 *   <li>not-public: as none, where the plug-in's class of the probe's name has the callback, but not public.
 *   <li>redeployed: as defined, where 20 earlier deployments of the plug-in, which the program still holds, ran their
 *       own classes of the probe's name before.
 * </ul>
 * The system property woven.ownProbe names the probe's class, of the length of PluginHeard's name, and
 * woven.ownProbe.pauseMs how long the program waits before it makes the plug-in's loader.
 */
public final class OwnProbe {
  private static final int CALLS = 500;
  // PluginHeard's name, of the same length, that the program's class path lacks.
  static final String PROBE =
      System.getProperty("woven.ownProbe", PluginHeard.class.getName().replace("Heard", "Hears"));

  public static byte[] probeClassFile() throws IOException {
    return probeClassFile(PluginHeard.class);
  }

  /** The class file of that class, under the probe's name. */
  static byte[] probeClassFile(Class<?> copied) throws IOException {
    String file = new String(Loaders.classFile(copied.getName()), ISO_8859_1);
    return file.replace(copied.getName().replace('.', '/'), PROBE.replace('.', '/')).getBytes(ISO_8859_1);
  }

  static class PluginLoader extends Loaders.ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    boolean isOwn(String name) {
      return name.equals(PROBE) || name.equals(Registrar.class.getName()) || super.isOwn(name);
    }

    /** The class file that it defines for the probe's name. */
    byte[] ownProbeClassFile() throws IOException {
      return probeClassFile();
    }

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
      if (!name.equals(PROBE))
        return super.findClass(name);
      try {
        byte[] file = ownProbeClassFile();
        return defineClass(name, file, 0, file.length);
      } catch (IOException e) {
        throw new ClassNotFoundException(name, e);
      }
    }
  }

  /** Has an older copy of the plug-in's probe, whose callback had another name. */
  static final class OlderCopy extends PluginLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    byte[] ownProbeClassFile() throws IOException {
      return new String(probeClassFile(), ISO_8859_1).replace("onEnter", "onEntry").getBytes(ISO_8859_1);
    }
  }

  /** Has a copy of the plug-in's probe whose callback is not public, as {@link PluginQuiet}. */
  static final class NotPublicCopy extends PluginLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    byte[] ownProbeClassFile() throws IOException {
      return probeClassFile(PluginQuiet.class);
    }
  }

  /** The plug-in's code that registers its probe. */
  public static final class Registrar implements Runnable {
    @Override
    public void run() {
      try {
        String errors = Callback.registerProbesByBytecode(new byte[][] {probeClassFile(), null}, false, false);
        if (errors != null)
          throw new AssertionError(errors);
      } catch (IOException e) {
        throw new AssertionError(e);
      }
    }
  }

  static void register() throws IOException {
    String errors = Callback.registerProbesByBytecode(new byte[][] {probeClassFile(), null}, false, false);
    if (errors != null)
      throw new AssertionError(errors);
  }

  static long count(ClassLoader plugin) throws ReflectiveOperationException {
    return (Long) plugin.loadClass(PROBE).getMethod("count").invoke(null);
  }

  /** Calls the work until the probe hears it, 10 s at most, and answers how many calls it heard. */
  static long awaitHeard(ClassLoader plugin, IntUnaryOperator work) throws Exception {
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
    while (count(plugin) == 0 && System.nanoTime() < deadline) {
      work.applyAsInt(0);
      Thread.sleep(1);
    }
    return count(plugin);
  }

  public static void main(String[] args) throws Exception {
    String when = args.length > 0 ? args[0] : "none";
    boolean registersFirst = when.equals("none") || when.equals("older-copy") || when.equals("not-public");
    if (registersFirst)
      register();
    if (when.equals("older-copy"))
      count(new OlderCopy());
    Thread.sleep(Long.getLong("woven.ownProbe.pauseMs", 0));
    List<PluginLoader> earlier = new ArrayList<>();
    while (when.equals("redeployed") && earlier.size() < 20) {
      earlier.add(new PluginLoader());
      count(earlier.get(earlier.size() - 1));
    }
    PluginLoader plugin = when.equals("not-public") ? new NotPublicCopy() : new PluginLoader();
    switch (when) {
      case "plugin" -> ((Runnable) plugin.loadClass(Registrar.class.getName()).getConstructor().newInstance()).run();
      case "defined", "redeployed" -> {
        count(plugin);
        register();
      }
      default -> plugin.loadClass(PROBE);
    }
    IntUnaryOperator work = plugin.newWork();
    long before = 0;
    if (registersFirst)
      before = awaitHeard(plugin, work);
    Runs runs = new Runs();
    runs.call(work, CALLS);
    runs.report(false);
    System.out.println("heard " + (count(plugin) - before));
  }
}
