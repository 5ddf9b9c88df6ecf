package recording;

import com.quorvex.runtime.Callback;
import java.lang.management.ManagementFactory;

/**
 * Prints "object" and the CPU nanoseconds per small object. Arguments: the allocation mode, or 0 without the agent;
 * recordEach.
 */
public final class AllocationCost {
  private static final int OBJECTS = 100_000;

  public static void main(String[] args) {
    long mode = Long.decode(args[0]);
    if (mode != 0) {
      Callback.startAllocationRecording(Integer.parseInt(args[1]), 4096, mode);
    }
    Support.runOn("allocator", () -> {
      long best = Long.MAX_VALUE;
      for (int round = 0; round < 10; round++) {
        long start = ManagementFactory.getThreadMXBean().getCurrentThreadCpuTime();
        allocate();
        best = Math.min(best, ManagementFactory.getThreadMXBean().getCurrentThreadCpuTime() - start);
      }
      System.out.println("object " + (double) best / OBJECTS);
    });
    if (mode != 0) {
      Callback.stopAllocationRecording();
    }
  }

  private static void allocate() {
    for (int i = 0; i < OBJECTS; i++) {
      Support.ourSink = new Object();
    }
  }
}
