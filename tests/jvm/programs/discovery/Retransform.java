package discovery;

import static analysis.Check.equal;
import static analysis.Check.fails;
import static analysis.Check.refused;

import com.quorvex.Natives;
import com.quorvex.probes.MethodPattern;
import com.quorvex.runtime.Callback;
import java.io.InputStream;
import java.lang.invoke.MethodHandles;
import java.util.Arrays;

/** Has class bytes instrumented on request, and runs the result. */
public final class Retransform {
  private static final String TARGET = "discovery/Retransform$Target";

  public static int ourCalls;

  public static final class Target {
    public static void call() {}
  }

  @MethodPattern("discovery.Retransform$Target:call()")
  public static final class Probe {
    public static void onEnter() {
      ourCalls++;
    }
  }

  public static void main(String[] arguments) throws Exception {
    byte[] plain;
    try (InputStream in = ClassLoader.getSystemResourceAsStream(TARGET + ".class")) {
      plain = in.readAllBytes();
    }
    equal(null, Natives.retransformClass(TARGET, plain));

    Callback.addProbePath(System.getProperty("java.class.path"));
    equal(null, Callback.registerProbesByName(new String[] {"discovery.Retransform$Probe"}));
    byte[] woven = Natives.retransformClass(TARGET, plain);
    // A hidden class does not pass the load hook, so only these bytes can make the call.
    MethodHandles.lookup().defineHiddenClass(plain, true).lookupClass().getMethod("call").invoke(null);
    equal(0, ourCalls);
    MethodHandles.lookup().defineHiddenClass(woven, true).lookupClass().getMethod("call").invoke(null);
    equal(1, ourCalls);

    equal(null, Natives.retransformClass(TARGET, new byte[0]));
    refused(() -> Natives.retransformClass(TARGET, null));
    fails("Native exception happened - see the log",
        () -> Natives.retransformClass(TARGET, Arrays.copyOf(plain, plain.length / 2)));
  }
}
