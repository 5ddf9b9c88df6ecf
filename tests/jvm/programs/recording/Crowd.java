package recording;

import static recording.Support.*;

import com.quorvex.runtime.Callback;

/** Many threads that each allocate, throw and pause. The argument names the method to run. */
public final class Crowd {
  public static void main(String[] args) throws Exception {
    Crowd.class.getDeclaredMethod(args[0]).invoke(null);
  }

  static void oneAfterAnother() {
    for (int i = 0; i < 40; i++) {
      runOn("short", () -> {
        ourSink = new long[1000];
        Throwing.catchIt(new Throwing.Caught());
        Contention.waitTwice();
      });
    }
  }

  /** Leaves daemon threads busy at exit, after clearing and capturing under them. */
  static void busyAtExit() throws Exception {
    Runnable work = () -> {
      synchronized (Crowd.class) {
        ourSink = new byte[100];
      }
      Throwing.catchIt(new Throwing.Caught());
    };
    Runnable forEver = () -> {
      while (true) {
        work.run();
      }
    };
    start("busy", forEver);
    start("busy", forEver);
    start("starter", () -> {
      while (true) {
        runOn("short", work);
      }
    });
    if (Runtime.version().feature() >= 21) {
      Thread.class.getMethod("startVirtualThread", Runnable.class).invoke(null, forEver);
    }

    sleep(30);
    Callback.clearAllocationData();
    Callback.clearMonitorData();
    Callback.clearExceptions();
    System.gc();
    capture("busy", true);
  }
}
