package woven;

import static java.nio.charset.StandardCharsets.ISO_8859_1;

import com.quorvex.runtime.Callback;
import java.io.IOException;

/**
 * A plug-in whose loader alone has its probe, which is registered by its class file for the plug-in's own {@link
 * Work}: calls that Work 500 times and prints how many its probe heard. With "plugin", the plug-in's own code registers
 * it once its loader is made; else the program registers it before.
 */
public final class OwnProbe {
  private static final int CALLS = 500;
  // PluginHeard's name, of the same length, that the program's class path lacks.
  static final String PROBE = PluginHeard.class.getName().replace("Heard", "Hears");

  public static byte[] probeClassFile() throws IOException {
    String file = new String(Loaders.classFile(PluginHeard.class.getName()), ISO_8859_1);
    return file.replace(PluginHeard.class.getName().replace('.', '/'), PROBE.replace('.', '/')).getBytes(ISO_8859_1);
  }

  static class PluginLoader extends Loaders.ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    boolean isOwn(String name) {
      return name.equals(PROBE) || name.equals(Registrar.class.getName()) || super.isOwn(name);
    }

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
      if (!name.equals(PROBE))
        return super.findClass(name);
      try {
        byte[] file = probeClassFile();
        return defineClass(name, file, 0, file.length);
      } catch (IOException e) {
        throw new ClassNotFoundException(name, e);
      }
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

  public static void main(String[] args) throws Exception {
    boolean byPlugin = args.length > 0 && args[0].equals("plugin");
    if (!byPlugin)
      register();
    PluginLoader plugin = new PluginLoader();
    if (byPlugin)
      ((Runnable) plugin.loadClass(Registrar.class.getName()).getConstructor().newInstance()).run();
    Runs runs = new Runs();
    runs.call(plugin.newWork(), CALLS);
    runs.report(false);
    System.out.println("heard " + plugin.loadClass(PROBE).getMethod("count").invoke(null));
  }
}
