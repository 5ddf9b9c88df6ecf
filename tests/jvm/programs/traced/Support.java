package traced;

import com.quorvex.runtime.Callback;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;

final class Support {
  static final long TRACING = 0xc;
  static final long CALL_COUNTING = 0x1004;
  static final long EXACT_STACKS = 0x2;
  static final long OBJECT_COUNTING = 0x4002;

  static final String EVERY_CALL = "walltime=*\nadaptive=false";

  static volatile Object ourSink;
  private static volatile long ourSum;

  /** Apart, so that the other programs run with java.base alone. */
  private static final class Cpu { static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean(); }

  /** For 20, this makes 21,891 calls. */
  static int fib(int n) {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
  }

  /** Uses this much CPU time, however long that takes. */
  static void burn(long cpuMs) {
    long end = Cpu.THREADS.getCurrentThreadCpuTime() + cpuMs * 1_000_000;
    while (Cpu.THREADS.getCurrentThreadCpuTime() < end) {
      for (int i = 0; i < 10_000; i++) {
        ourSum += i;
      }
    }
  }

  static void sleep(long ms) {
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      throw new AssertionError(e);
    }
  }

  static Thread start(String name, Runnable body) {
    Thread thread = new Thread(body, name);
    thread.setDaemon(true);
    thread.start();
    return thread;
  }

  static void runOn(String name, Runnable body) throws InterruptedException {
    start(name, body).join();
  }

  static void startCpu(long mode, String settings) {
    check(Callback.startCpuProfiling(mode, settings));
  }

  static void stopCpu() {
    Callback.stopCpuProfiling(false);
  }

  static void startAllocations(long mode) {
    check(Callback.startAllocationRecording(1, 0, mode));
  }

  static void capture(String name) {
    check(Callback.captureSnapshot(name + ".snapshot", 0, 0));
  }

  static void captureWithHeap(String name) {
    check(Callback.captureSnapshot(name + ".snapshot", 0, 1));
  }

  static Object fieldOfCallback(String name, String signature) {
    return Callback.getFieldObjectValue(
        Callback.class, null, Callback.getFieldId(Callback.class, name, signature, true));
  }

  private static void check(String refusal) {
    if (refusal != null) {
      throw new AssertionError(refusal);
    }
  }
}
