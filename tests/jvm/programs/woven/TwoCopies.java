package woven;

import com.quorvex.runtime.Callback;
import java.io.IOException;
import java.io.InputStream;
import java.util.function.IntUnaryOperator;
import java.util.function.Supplier;

/**
 * Two plug-ins, each with its own {@link Work} and its own copy of the probe {@link CopyHeard}, which each registers
 * from its own code: the second is refused, and then both plug-ins' calls go to the first one's copy; once the first
 * unregisters it and the second registers its own, both go to the second's. Prints what each registration answered,
 * and what each copy heard after 100 calls of each plug-in's Work.
 */
public final class TwoCopies {
  private static final int CALLS = 100;

  /** A plug-in's loader of its own Work, probe and registering code. */
  static final class Plugin extends Loaders.ParentLastLoader {
    static {
      registerAsParallelCapable();
    }

    @Override
    boolean isOwn(String name) {
      return name.equals(CopyHeard.class.getName()) || name.equals(Registrar.class.getName()) || super.isOwn(name);
    }

    @SuppressWarnings("unchecked")
    String register() throws ReflectiveOperationException {
      return ((Supplier<String>) loadClass(Registrar.class.getName()).getConstructor().newInstance()).get();
    }

    String counts() throws ReflectiveOperationException {
      return (String) loadClass(CopyHeard.class.getName()).getMethod("counts").invoke(null);
    }
  }

  /** The plug-in's code that registers its copy of the probe, and answers what the registration answered. */
  public static final class Registrar implements Supplier<String> {
    @Override
    public String get() {
      try (InputStream in = Registrar.class.getResourceAsStream("CopyHeard.class")) {
        String errors = Callback.registerProbesByBytecode(new byte[][] {in.readAllBytes(), null}, false, false);
        return errors == null ? "registered" : errors.contains("already been registered") ? "refused" : errors;
      } catch (IOException e) {
        throw new AssertionError(e);
      }
    }
  }

  private static void callBoth(IntUnaryOperator a, IntUnaryOperator b) throws InterruptedException {
    new Runs().call(a, CALLS);
    new Runs().call(b, CALLS);
  }

  private static void report(Plugin a, Plugin b) throws ReflectiveOperationException {
    System.out.println("A's copy heard " + a.counts() + "; B's copy heard " + b.counts());
  }

  public static void main(String[] args) throws Exception {
    Plugin a = new Plugin();
    Plugin b = new Plugin();
    IntUnaryOperator workOfA = a.newWork();
    IntUnaryOperator workOfB = b.newWork();
    System.out.println("A: " + a.register() + ", B: " + b.register());
    callBoth(workOfA, workOfB);
    report(a, b);
    Callback.unregisterProbes(new String[] {CopyHeard.class.getName()});
    System.out.println("B: " + b.register());
    callBoth(workOfA, workOfB);
    report(a, b);
  }
}
