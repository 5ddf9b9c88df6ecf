package traced;

import static traced.Support.*;

import com.quorvex.runtime.Callback;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;

/** Switches the CPU and allocation modes from two threads while others work. The argument is the number of rounds. */
public final class Switching {
  private static volatile boolean ourIsDone;

  public static void main(String[] args) throws Exception {
    Thread.setDefaultUncaughtExceptionHandler((thread, failure) -> {
      failure.printStackTrace();
      Runtime.getRuntime().halt(1);
    });
    List<Thread> threads = new ArrayList<>();
    threads.add(repeat("steady", Switching::work));
    threads.add(repeat("spawning", Switching::workOnNewThreads));
    threads.add(repeat("allocations", () -> {
      for (long mode : new long[] {EXACT_STACKS, OBJECT_COUNTING}) {
        startAllocations(mode);
        sleep(20);
        Callback.stopAllocationRecording();
      }
    }));

    for (int round = Integer.parseInt(args[0]); round > 0; round--) {
      startCpu(TRACING, round % 2 == 0 ? EVERY_CALL : "walltime=*\nadaptive_min_method_invocation_count=100");
      sleep(20);
      capture("busy" + round);
      Callback.clearCpuData();
      sleep(20);
      stopCpu();
      startCpu(CALL_COUNTING, null);
      sleep(5);
      stopCpu();
    }

    startCpu(TRACING, EVERY_CALL);
    runOn("exact", () -> fib(20));
    ourIsDone = true;
    for (Thread thread : threads) {
      thread.join();
    }
    // Tracing is still on, and a thread in traced code, when the JVM exits.
    ourIsDone = false;
    repeat("daemon", Switching::work);
  }

  private static Thread repeat(String name, Runnable step) {
    return start(name, () -> {
      while (!ourIsDone) {
        step.run();
        sleep(1);
      }
    });
  }

  private static void work() {
    try {
      ourSink = Integer.parseInt("x" + fib(8));
      throw new AssertionError();
    } catch (NumberFormatException expected) {
      Thread.yield();
      if (fib(10) != 55) {
        throw new AssertionError();
      }
    }
  }

  private static void workOnNewThreads() {
    ExecutorService executor = newExecutor();
    try {
      for (var task : List.of(executor.submit(Switching::work), executor.submit(Switching::work))) {
        task.get();
      }
    } catch (Exception e) {
      throw new AssertionError(e);
    }
    executor.shutdown();
  }

  /** A virtual thread may leave a method on another carrier than it entered it on. */
  private static ExecutorService newExecutor() {
    try {
      return (ExecutorService) Executors.class.getMethod("newVirtualThreadPerTaskExecutor").invoke(null);
    } catch (ReflectiveOperationException beforeJava21) {
      return Executors.newSingleThreadExecutor();
    }
  }
}
