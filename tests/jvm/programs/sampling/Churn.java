package sampling;

import com.quorvex.runtime.Callback;
import java.util.concurrent.locks.LockSupport;

/**
 * "merge": one busy thread and then many short ones. "exit": leaves while threads come and go and sampling is
 * switched.
 */
public final class Churn {
  public static void main(String[] args) throws Exception {
    if (args[0].equals("merge")) {
      Work.start("early", Churn::early).join();
      for (int i = 0; i < 1100; i++) {
        runShortThread();
      }
      Work.start("late", Churn::late).join();
      return;
    }

    Work.start("deep", () -> parkBelow(2000));
    for (int i = 0; i < 3; i++) {
      Work.start("spawner", () -> {
        while (true) {
          runShortThread();
        }
      });
    }
    for (int i = 0; i < 20; i++) {
      Thread.sleep(15);
      Callback.clearCpuData();
      Callback.stopCpuProfiling(false);
      Callback.startCpuProfiling(4, "sampling_period_ms=1");
    }
    Thread.sleep(300);
    if (args[1].equals("System.exit")) {
      System.exit(0);
    }
  }

  private static void runShortThread() {
    try {
      Work.start("short", Thread::yield).join();
    } catch (InterruptedException e) {
      throw new AssertionError(e);
    }
  }

  private static void parkBelow(int depth) {
    if (depth > 0) {
      parkBelow(depth - 1);
    }
    while (true) {
      LockSupport.park();
    }
  }

  private static void early() {
    Work.burn(600);
  }

  private static void late() {
    Work.burn(300);
  }
}
