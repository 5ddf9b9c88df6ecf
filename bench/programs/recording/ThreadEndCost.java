package recording;

import com.quorvex.runtime.Callback;
import java.util.Arrays;

/** Prints "thread" and the median microseconds per short thread, beside a given number of live recorded objects. */
public final class ThreadEndCost {
  public static void main(String[] args) {
    Object[] kept = new Object[Integer.parseInt(args[0])];
    Callback.startAllocationRecording(1, 0, Support.EXACT);
    Support.runOn("keeper", () -> Arrays.setAll(kept, i -> new Object()));

    long[] times = new long[1000];
    for (int i = 0; i < times.length; i++) {
      long start = System.nanoTime();
      Support.runOn("short", () -> Support.ourSink = new Object());
      times[i] = System.nanoTime() - start;
    }
    Arrays.sort(times);
    System.out.println("thread " + times[times.length / 2] / 1000.0);
    Callback.stopAllocationRecording();
    Support.ourSink = kept;
  }
}
