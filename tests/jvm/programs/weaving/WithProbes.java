package weaving;

import static analysis.Check.equal;

import com.quorvex.runtime.Callback;
import java.io.InputStream;
import java.util.Arrays;

/**
 * usage: WithProbes probe,... mainClass [argument ...]
 *
 * <p>Runs a program with probes that are defined in the boot loader, where every class can see them.
 */
public final class WithProbes {
  public static void main(String[] arguments) throws Exception {
    String[] probes = arguments[0].split(",");
    byte[][] classFiles = new byte[probes.length][];
    for (int i = 0; i < probes.length; i++) {
      try (InputStream in = ClassLoader.getSystemResourceAsStream(probes[i].replace('.', '/') + ".class")) {
        classFiles[i] = in.readAllBytes();
      }
    }
    equal(null, Callback.registerProbesByBytecode(classFiles, true, false));
    Object rest = Arrays.copyOfRange(arguments, 2, arguments.length);
    Class.forName(arguments[1]).getMethod("main", String[].class).invoke(null, rest);
  }
}
