package security;

import static java.nio.charset.StandardCharsets.ISO_8859_1;

import com.quorvex.runtime.Callback;
import java.io.InputStream;
import java.security.Permissions;
import java.security.ProtectionDomain;
import java.util.concurrent.TimeUnit;

/**
 * Registers a probe by its class file, whose name no loader that the agent may ask has, as a plug-in's probe that the
 * program registers; then two loaders define a class of that name with its callbacks: first one whose code holds no
 * permission, as a sandboxed plug-in's would, then one whose code holds the program's permissions. Calls the probed
 * method until the second copy hears it, 10 s at most, and prints what each copy heard.
 */
@SuppressWarnings("removal")
public final class Hijacking {
  // Overheard's name, of the same length, that the class path lacks.
  private static final String PROBE = Overheard.class.getName().replace("heard", "hears");

  /** A plug-in's loader, which the agent may not ask for a class. */
  private static class Copy extends ClassLoader {
    Copy() {
      super(Hijacking.class.getClassLoader());
    }

    Class<?> define(byte[] file, ProtectionDomain domain) throws ClassNotFoundException {
      defineClass(PROBE, file, 0, file.length, domain);
      return Class.forName(PROBE, true, this);
    }
  }

  private static final class Sandbox extends Copy {}

  private static final class Permitted extends Copy {}

  public static void main(String[] args) throws Exception {
    byte[] probe;
    try (InputStream in = Hijacking.class.getResourceAsStream("Overheard.class")) {
      String file = new String(in.readAllBytes(), ISO_8859_1);
      probe = file.replace(Overheard.class.getName().replace('.', '/'), PROBE.replace('.', '/')).getBytes(ISO_8859_1);
    }
    String errors = Callback.registerProbesByBytecode(new byte[][] {probe, null}, false, false);
    if (errors != null) {
      throw new AssertionError(errors);
    }
    Class<?> sandboxed = new Sandbox().define(probe, new ProtectionDomain(null, new Permissions()));
    Class<?> permitted = new Permitted().define(probe, Hijacking.class.getProtectionDomain());
    long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
    for (int i = 0; heard(permitted) == 0 && System.nanoTime() < deadline; i++) {
      Target.overheard(i);
      Thread.sleep(1);
    }
    System.out.println("heard by the sandboxed copy " + heard(sandboxed) + ", by the permitted one "
        + (heard(permitted) > 0 ? "some" : "none"));
  }

  private static int heard(Class<?> probe) throws ReflectiveOperationException {
    return (Integer) probe.getMethod("heard").invoke(null);
  }
}
