package traced;

import java.lang.management.ManagementFactory;
import java.util.Arrays;
import java.util.concurrent.Phaser;

/**
 * Prints "call" and "elapsed": the CPU and the elapsed nanoseconds that a thread needs for one call of a recursive
 * method. Arguments: "plain", "floor" (two clock-reading natives in each call), "tracing" or "counting"; the number of
 * threads; optionally "joined", to measure on a thread that another waits for.
 */
public final class CallCost {
  private static final int ROUNDS = 15;
  private static final int N = 25;
  private static final int CALLS = 242_785;

  private static native long readClock();

  public static void main(String[] args) throws Exception {
    boolean isFloor = args[0].equals("floor");
    switch (args[0]) {
      case "floor" -> System.loadLibrary("CallFloor");
      case "tracing" -> Support.startCpu(Support.TRACING, Support.EVERY_CALL);
      case "counting" -> Support.startCpu(Support.CALL_COUNTING, null);
      default -> {}
    }

    int threadCount = Integer.parseInt(args[1]);
    long[] cpuNs = new long[ROUNDS];
    long[] elapsedNs = new long[ROUNDS];
    Phaser together = new Phaser(threadCount);
    for (int i = 1; i < threadCount; i++) {
      Support.start("caller", () -> measure(isFloor, together, new long[ROUNDS], new long[ROUNDS]));
    }
    if (args.length > 2) {
      Support.runOn("joined", () -> measure(isFloor, together, cpuNs, elapsedNs));
    } else {
      measure(isFloor, together, cpuNs, elapsedNs);
    }
    if (args[0].equals("tracing") || args[0].equals("counting")) {
      Support.stopCpu();
    }
    System.out.println("call " + median(cpuNs) / CALLS);
    System.out.println("elapsed " + median(elapsedNs) / CALLS);
  }

  private static void measure(boolean isFloor, Phaser together, long[] cpuNs, long[] elapsedNs) {
    // As long for the fast modes as for the slow ones, so that all are measured in fully compiled code.
    for (long end = System.nanoTime() + 500_000_000; System.nanoTime() < end;) {
      Support.ourSink = isFloor ? fibWithClocks(15) :
        Support.fib(15);
    }
    for (int round = 0; round < ROUNDS; round++) {
      together.arriveAndAwaitAdvance();
      long cpuStart = ManagementFactory.getThreadMXBean().getCurrentThreadCpuTime();
      long start = System.nanoTime();
      Support.ourSink = isFloor ? fibWithClocks(N) : Support.fib(N);
      elapsedNs[round] = System.nanoTime() - start;
      cpuNs[round] = ManagementFactory.getThreadMXBean().getCurrentThreadCpuTime() - cpuStart;
    }
  }

  private static int fibWithClocks(int n) {
    readClock();
    int result = n < 2 ? n : fibWithClocks(n - 1) + fibWithClocks(n - 2);
    readClock();
    return result;
  }

  private static double median(long[] values) {
    Arrays.sort(values);
    return values[values.length / 2];
  }
}
