package traced;

import static traced.Support.*;

import java.util.Arrays;

/** Prints how many methods the Java half holds for excluded after each step. */
public final class Adaptive {
  /** Only the number of calls decides. */
  private static final String SETTINGS = "walltime=*\nadaptive_max_average_method_time_ns=1000000000\n"
      + "adaptive_min_method_time_percent=0\nadaptive_min_method_invocation_count=";

  private static int ourSum;

  public static void main(String[] args) throws Exception {
    startCpu(TRACING, SETTINGS + 5000);
    runOn("worker", () -> loop(100_000));
    stopCpu();
    capture("excluded");
    printExclusions();

    startCpu(TRACING, SETTINGS + 1_000_000);
    runOn("worker", () -> loop(100_000));
    stopCpu();
    capture("restarted");
    printExclusions();

    // The first call that finds the method excluded has no stack left to report that, so the next one does.
    startCpu(TRACING, SETTINGS + 5000);
    loop(5000);
    capture("replayed");
    Thread deep = new Thread(null, Adaptive::overflow, "deep", 256 * 1024);
    deep.start();
    deep.join();
    hot(0);
    stopCpu();
    printExclusions();
  }

  private static void loop(int count) {
    for (int i = 0; i < count; i++) {
      hot(i);
    }
    afterwards(count);
  }

  private static void hot(int i) {
    leaf(i);
  }

  private static void leaf(int i) {
    ourSum += i / 3;
  }

  private static void afterwards(int i) {
    ourSum += i / 5;
  }

  private static void overflow() {
    try {
      overflow();
    } catch (StackOverflowError expected) {
      hot(0);
    }
  }

  private static void printExclusions() {
    int[] words = (int[]) fieldOfCallback("ourAdaptiveTracingExcludedMethods", "[I");
    System.out.println(Arrays.stream(words).anyMatch(word -> word != 0) ? "some" : "none");
  }
}
