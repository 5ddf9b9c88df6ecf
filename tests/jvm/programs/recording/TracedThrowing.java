package recording;

import com.quorvex.runtime.Callback;

/** Rethrows and catches under CPU tracing, and then works on without making a call. */
public final class TracedThrowing {
  private static volatile boolean ourIsCaught;
  private static volatile boolean ourIsDone;

  public static void main(String[] args) {
    Callback.startCpuProfiling(12, "walltime=*\nadaptive=false");
    RuntimeException exception = new Throwing.Rethrown();
    Thread thread = Support.start("traced", () -> catchAndSpin(exception));
    while (!ourIsCaught) {
      Support.sleep(1);
    }
    Support.sleep(500);
    ourIsDone = true;
    Support.join(thread);
    Callback.stopCpuProfiling(false);
    Support.capture("traced");
  }

  private static void catchAndSpin(RuntimeException exception) {
    long start = System.nanoTime();
    try {
      throughFinally(exception);
    } catch (RuntimeException e) {
      Support.ourSink = e;
    }
    long throwingNs = System.nanoTime() - start;
    ourIsCaught = true;
    while (!ourIsDone) {
      Support.ourSink = null;
    }
    System.out.println(throwingNs);
  }

  private static void throughFinally(RuntimeException exception) {
    try {
      throwIt(exception);
    } finally {
      Support.sleep(1);
    }
  }

  private static void throwIt(RuntimeException exception) {
    Support.sleep(1);
    throw exception;
  }
}
