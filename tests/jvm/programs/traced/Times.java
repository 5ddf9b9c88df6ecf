package traced;

import static traced.Support.*;

import com.quorvex.runtime.Callback;

/** Runs each scene on a thread of its name. Only Support.sleep is in wall time, so a busy machine changes little. */
public final class Times {
  private static volatile long ourSpins;

  public static void main(String[] args) throws Exception {
    burn(1);
    startCpu(TRACING, "walltime=traced.Support : sleep(*)\nwalltime=traced.Times : recovers(*)\nadaptive=false");
    runOn("clearing", Times::clearsMidCall);
    runOn("capturing", Times::capturesMidCall);
    runOn("nesting", Times::outer);
    runOn("catching", Times::catches);
    runOn("recovering", Times::recovers);
    Thread dying = new Thread(Times::dies, "dying");
    dying.setUncaughtExceptionHandler(Times::ignore);
    dying.start();
    dying.join();
    runOn("stopping", Times::stopsMidCall);
    capture("end");
  }

  private static void outer() {
    burn(40);
    inner();
    inner();
    sleep(300);
  }

  private static void inner() {
    burn(30);
  }

  private static void catches() {
    burn(60);
    for (int i = 0; i < 3; i++) {
      try {
        passesOn();
      } catch (IllegalStateException expected) {
        inner();
      }
    }
  }

  /** In wall time, after its callee has caught an exception, without a traced call meanwhile. */
  private static void recovers() {
    catcher();
    for (int round = 0; round < 3; round++) {
      long end = System.nanoTime() + 200_000_000L;
      while (System.nanoTime() < end) {
        ourSpins++;
      }
    }
  }

  private static void catcher() {
    try {
      middle();
    } catch (IllegalStateException expected) {
      ourSpins++;
    }
  }

  private static void middle() {
    fails();
  }

  private static void passesOn() {
    burn(10);
    fails();
  }

  private static void fails() {
    throw new IllegalStateException();
  }

  private static void dies() {
    burn(50);
    fails();
  }

  private static void ignore(Thread thread, Throwable failure) {}

  private static void capturesMidCall() {
    burn(150);
    capture("middle");
    burn(40);
  }

  private static void clearsMidCall() {
    burn(200);
    Callback.clearCpuData();
    inner();
  }

  private static void stopsMidCall() {
    burn(100);
    stopCpu();
    burn(300);
  }
}
