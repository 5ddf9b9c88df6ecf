package recording;

import com.quorvex.runtime.Callback;
import java.util.Arrays;

/** Prints "thread" and the CPU microseconds per short thread, beside a given number of live recorded objects. */
public final class ThreadEndCost {
  private static final int THREADS = 2000;

  public static void main(String[] args) {
    Object[] kept = new Object[Integer.parseInt(args[0])];
    Callback.startAllocationRecording(1, 0, Support.EXACT);
    Support.runOn("keeper", () -> Arrays.setAll(kept, i -> new Object()));
    System.gc();

    long start = Callback.getProcessCpuTimeNs(false);
    for (int i = 0; i < THREADS; i++) {
      Support.runOn("short", () -> Support.ourSink = new Object());
    }
    System.out.println("thread " + (Callback.getProcessCpuTimeNs(false) - start) / 1000.0 / THREADS);
    Callback.stopAllocationRecording();
    Support.ourSink = kept;
  }
}
