package woven;

import static java.nio.charset.StandardCharsets.ISO_8859_1;

import com.quorvex.runtime.Callback;
import java.io.IOException;

/**
 * A plug-in whose loader alone has its probe, which it registers by its class file for its own {@link Work}: calls
 * that Work 500 times and prints how many its probe heard.
 */
public final class OwnProbe {
  private static final int CALLS = 500;
  // PluginHeard's name, of the same length, that the program's class path lacks.
  static final String PROBE = PluginHeard.class.getName().replace("Heard", "Hears");

  static byte[] probeClassFile() throws IOException {
    String file = new String(Loaders.classFile(PluginHeard.class.getName()), ISO_8859_1);
    return file.replace(PluginHeard.class.getName().replace('.', '/'), PROBE.replace('.', '/')).getBytes(ISO_8859_1);
  }

  static final class PluginLoader extends Loaders.ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    boolean isOwn(String name) {
      return name.equals(PROBE) || super.isOwn(name);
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

  public static void main(String[] args) throws Exception {
    String errors = Callback.registerProbesByBytecode(new byte[][] {probeClassFile(), null}, false, false);
    if (errors != null)
      throw new AssertionError(errors);
    PluginLoader plugin = new PluginLoader();
    Runs runs = new Runs();
    runs.call(plugin.newWork(), CALLS);
    runs.report(false);
    System.out.println("heard " + plugin.loadClass(PROBE).getMethod("count").invoke(null));
  }
}
