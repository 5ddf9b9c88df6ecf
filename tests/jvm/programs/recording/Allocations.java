package recording;

import static recording.Support.*;

import com.quorvex.runtime.Callback;

/** The argument names the method to run. */
public final class Allocations {
  static final class Item { long payload; }

  private static final Item[] ourItems = new Item[1000];
  private static final Object[] ourBlocks = new Object[7];

  public static void main(String[] args) throws Exception {
    // Loading a class allocates, and that is to be over before the counting starts.
    ourSink = new Item();
    Allocations.class.getDeclaredMethod(args[0]).invoke(null);
  }

  private static void makeItems() {
    for (int i = 0; i < ourItems.length; i++) {
      ourItems[i] = new Item();
    }
  }

  private static void makeBlocks() {
    for (int i = 0; i < ourBlocks.length; i++) {
      ourBlocks[i] = new long[1000];
    }
  }

  static void itemsAndBlocks() {
    runOn("maker", () -> {
      makeItems();
      makeBlocks();
    });
  }

  static void clearAndStop() {
    Callback.startAllocationRecording(1, 0, EXACT);
    runOn("maker", () -> {
      makeBlocks();
      Callback.clearAllocationData();
      makeItems();
      capture("running", true);
      Callback.stopAllocationRecording();
      makeItems();
    });
    capture("stopped");
    Callback.startAllocationRecording(1, 0, EXACT);
    capture("restarted");
    Callback.stopAllocationRecording();
  }

  static void sampledStacks() {
    Callback.startAllocationRecording(1, 0, SAMPLED);
    runOn("maker", () -> {
      for (int i = 0; i < 50; i++) {
        sleep(20);
        makeItems();
      }
    });
  }

  static void counting() {
    Callback.startAllocationRecording(-1, -1, COUNTING);
    itemsAndBlocks();
    capture("first");
    Callback.clearAllocationData();

    // More threads than a counter has replicas.
    Thread[] threads = new Thread[12];
    for (int i = 0; i < threads.length; i++) {
      threads[i] = start("maker", () -> {
        for (int round = 0; round < 20; round++) {
          makeItems();
        }
      });
    }
    for (Thread thread : threads) {
      join(thread);
    }
    Callback.stopAllocationRecording();
    itemsAndBlocks();
    capture("second");
  }

  /** Drops the blocks after 200 ms, and then captures once per line of input. */
  static void ages() throws Exception {
    Callback.startAllocationRecording(0, 8000, EXACT);
    start("maker", () -> {
      makeBlocks();
      sleep(200);
      java.util.Arrays.fill(ourBlocks, null);
      System.gc();
      sleep(Long.MAX_VALUE);
    });
    for (int number = 0; System.in.read() >= 0; number++) {
      capture("ages");
      System.out.println("captured " + number + ".");
    }
    Callback.stopAllocationRecording();
  }

  /** Leaves the recording on, and as much garbage as there are items, for the snapshot at exit. */
  static void garbageAtExit() {
    Callback.startAllocationRecording(1, 0, EXACT);
    runOn("maker", () -> {
      makeItems();
      makeGarbage();
    });
    sleep(20); // an age of at least a millisecond
  }

  private static void makeGarbage() {
    Item[] garbage = new Item[ourItems.length];
    for (int i = 0; i < garbage.length; i++) {
      garbage[i] = new Item();
    }
  }

  /** Plays the part of instrumented code. */
  static void reported() throws Exception {
    Object first = new Item();
    Object second = new Item();
    Callback.startAllocationRecording(1, 0, EXACT);
    int allocLocal = Callback.zfxInit0(first, -1, 0, (short) 40000);
    System.out.println(allocLocal > 0 && reportWithStackOfCaller(second, allocLocal) == allocLocal);
    ourSink = Class.forName("recording.Allocations$Late");
    ourSink = java.lang.reflect.Array.newInstance(Item.class, 1);
    Callback.stopAllocationRecording();
    capture("reported");
  }

  private static int reportWithStackOfCaller(Object object, int allocLocal) {
    return Callback.zfxInit0(object, allocLocal, 0, (short) 40002);
  }

  static final class Late {}
}
