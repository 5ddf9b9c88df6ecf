package woven;

import weaving.Calls;

/**
 * Makes the first call of {@link Work} with the probe {@link Heard} where the stack is nearly full, as a deep
 * recursion of the program's would, then calls it 500 times where it is not, and prints how many of those the probe
 * heard. The first call is tried in one frame after the other on the way up from the overflow, until one returns.
 */
public final class Deep {
  private static final int CALLS = 500;
  private static final Work WORK = new Work();

  private static void down() {
    try {
      down();
    } catch (StackOverflowError e) {
      WORK.applyAsInt(1);
    }
  }

  public static void main(String[] args) throws Exception {
    // The program's own call site is linked before the probe is there.
    WORK.applyAsInt(0);
    Calls.register(Heard.class);
    try {
      down();
    } catch (StackOverflowError e) {
      System.out.println("no frame could call");
    }
    long before = Heard.count();
    int sum = 0;
    for (int i = 0; i < CALLS; i++) {
      try {
        sum += WORK.applyAsInt(i);
      } catch (Throwable e) {
        System.out.println("thrown " + e);
        return;
      }
    }
    System.out.println("heard " + (Heard.count() - before) + " of " + CALLS + ", sum " + sum);
  }
}
