package rows;

import com.quorvex.runtime.Callback;
import java.util.function.BooleanSupplier;

final class Support {
  /** The lines of the description are separated by '|'. */
  static int createTable(String description) {
    return Callback.createEventTable("rows/Probe$Inner", description.replace('|', '\n'));
  }

  static void printFailure(Runnable call) {
    try {
      call.run();
      System.out.println("no exception");
    } catch (RuntimeException e) {
      System.out.println(e.getMessage());
    }
  }

  /** The JVM reports freed objects some time after the collection, on a thread of its own. */
  static void collectUntil(BooleanSupplier condition) throws InterruptedException {
    while (!condition.getAsBoolean()) {
      System.gc();
      Thread.sleep(10);
    }
  }

  static void runOn(Thread thread) throws InterruptedException {
    thread.start();
    thread.join();
  }
}
