package app;

import java.io.InputStream;

/**
 * Registers {@link Probe} by its class file, calls {@link #work} 500 times and prints how many calls the probe heard.
 * It reaches the agent's Callback by reflection, as a module cannot name a class of the class path.
 */
public final class Main {
  private static final int CALLS = 500;

  static int work(int value) {
    return value % 7;
  }

  public static void main(String[] args) throws Exception {
    byte[] probe;
    try (InputStream in = Main.class.getResourceAsStream("Probe.class")) {
      probe = in.readAllBytes();
    }
    Object errors = Class.forName("com.quorvex.runtime.Callback")
                        .getMethod("registerProbesByBytecode", byte[][].class, boolean.class, boolean.class)
                        .invoke(null, new byte[][] {probe, null}, false, false);
    if (errors != null)
      throw new AssertionError(errors);
    int sum = 0;
    for (int i = 0; i < CALLS; i++) sum += work(i);
    System.out.println("sum " + sum + " heard " + Probe.count());
  }
}
