package stress;

import static stress.Support.*;

/** Arguments: "threads" or "classes", and a count. Prints by how many bytes each one makes the C heap grow. */
public final class Turnover {
  private static final int BATCH = 500;
  private static final int STAGES = 5;

  private static native long allocatedBytes();

  public static void main(String[] args) throws Exception {
    System.loadLibrary("NativeHeap");
    Step one = args[0].equals("threads") ? Turnover::thread : () -> Guests.visit(Guests.inOwnLoader(), 0);
    int count = Integer.parseInt(args[1]) / STAGES;

    // A leak shows in every stage. The filling of bounded tables, and the doubling of others, show in some.
    long least = Long.MAX_VALUE;
    for (int stage = 0; stage < STAGES; stage++) {
      long before = allocatedBytes();
      for (int i = 1; i <= count; i++) {
        one.run();
        if (i % BATCH == 0) {
          System.gc();
        }
      }
      least = Math.min(least, allocatedBytes() - before);
    }
    System.out.println(least / count);
  }

  private static void thread() throws InterruptedException {
    start("short " + System.nanoTime(), () -> Guests.visit(Guest.class, 0)).join();
  }
}
