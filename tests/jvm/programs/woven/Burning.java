package woven;

import com.quorvex.probes.MethodPattern;

/** A probe of {@link Work} that spends a millisecond of CPU time in each call it hears. */
@MethodPattern("woven.Work:applyAsInt(int)")
public final class Burning {
  private static long sink;

  public static void onEnter() {
    burn(1_000_000);
  }

  private static void burn(long ns) {
    long end = System.nanoTime() + ns;
    while (System.nanoTime() < end) sink++;
  }
}
