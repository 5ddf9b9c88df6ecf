package woven;

import static java.nio.charset.StandardCharsets.ISO_8859_1;

import com.quorvex.runtime.Callback;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.jar.JarEntry;
import java.util.jar.JarOutputStream;

/**
 * Registers from an archive of its own a copy of {@link WithHelper} whose helper names a library's type that the
 * program lacks, calls {@link Work} 500 times and prints how many calls the probe heard.
 */
public final class OptionalLibrary {
  private static final int CALLS = 500;

  /** A name of the same length as the original's. */
  private static String renamed(Class<?> type, String from, String to) {
    return type.getName().replace('.', '/').replace(from, to);
  }

  public static void main(String[] args) throws Exception {
    String probe = renamed(WithHelper.class, "Helper", "Helpex");
    String file = new String(Loaders.classFile(WithHelper.class.getName()), ISO_8859_1)
                      .replace(WithHelper.class.getName().replace('.', '/'), probe)
                      .replace(Thing.class.getName().replace('.', '/'), renamed(Thing.class, "Thing", "Thinx"));
    Path archive = Files.createTempDirectory("probes").resolve("probes.jar");
    try (JarOutputStream out = new JarOutputStream(new FileOutputStream(archive.toFile()))) {
      out.putNextEntry(new JarEntry(probe + ".class"));
      out.write(file.getBytes(ISO_8859_1));
    }
    Callback.addProbePath(archive.toString());
    String errors = Callback.registerProbesByName(new String[] {probe.replace('/', '.')});
    if (errors != null)
      throw new AssertionError(errors);
    Runs runs = new Runs();
    runs.call(new Work(), CALLS);
    runs.report(false);
    System.out.println("heard " + Tally.count());
  }
}
