package sampling;

import com.quorvex.runtime.Callback;

/** Starts, clears and stops sampling, with a snapshot after each step. */
public final class Control {
  private static final long SAMPLING = 0x4;
  private static final long TRACING = 0xc;
  private static final long COUNTING = 0x1004;

  public static void main(String[] args) {
    Callback.stopCpuProfiling(true);
    for (long mode : new long[] {0, 8, 0x100c, (1L << 32) + SAMPLING, TRACING, COUNTING}) {
      start(mode, null);
    }

    start(SAMPLING, "sampling_period_ms=2");
    first();
    start(SAMPLING, null);
    Work.capture("running");

    Callback.clearCpuData();
    second();
    Callback.stopCpuProfiling(true);
    unseen();
    Work.capture("stopped");

    start(SAMPLING, "sampling_period_ms=3");
    third();
    Work.capture("restarted");
    Callback.stopCpuProfiling(false);
  }

  private static void start(long mode, String settings) {
    String refusal = Callback.startCpuProfiling(mode, settings);
    System.out.println((Callback.getStatus() & 0x100c) + " " + refusal);
  }

  private static void first() {
    Work.burn(500);
  }

  private static void second() {
    Work.burn(300);
  }

  private static void unseen() {
    Work.burn(400);
  }

  private static void third() {
    Work.burn(500);
  }
}
