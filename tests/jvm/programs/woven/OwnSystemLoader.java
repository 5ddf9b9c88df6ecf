package woven;

import java.util.BitSet;
import java.util.concurrent.CountDownLatch;
import weaving.Calls;

/**
 * The program's own system class loader (-Djava.system.class.loader=woven.OwnSystemLoader), which is not
 * parallel-capable, as such loaders of older programs are: the JVM holds its lock while it loads through it. One thread
 * of the program holds that lock while another makes the first call of a method with the probe {@link Counting}, and
 * then calls it itself; each then calls it 500 times, and the program prints how many calls the probe heard, or
 * "stuck" if a thread has not ended within 10 s.
 */
public final class OwnSystemLoader extends ClassLoader {
  private static final int CALLS = 500;

  public OwnSystemLoader(ClassLoader parent) {
    super(parent);
  }

  /** What the probe counts: a method whose argument is of a type that the program's classes never name. */
  public static final class Counted {
    public static int count(BitSet bits) {
      return bits == null ? 0 : bits.cardinality();
    }
  }

  private static void callAll() {
    for (int i = 0; i < CALLS; i++) Counted.count(null);
  }

  public static void main(String[] args) throws Exception {
    ClassLoader loader = ClassLoader.getSystemClassLoader();
    if (!(loader instanceof OwnSystemLoader))
      throw new AssertionError("not the system class loader: " + loader);
    Calls.register(Counting.class);
    CountDownLatch locked = new CountDownLatch(1);
    // The other thread calls first, while this one holds the lock; this one calls a little later.
    Thread locking = new Thread(() -> {
      synchronized (loader) {
        locked.countDown();
        Runs.await(locked, 300);
        callAll();
  }
});
Thread other = new Thread(() -> {
  Runs.await(locked, 0);
  callAll();
});
Runs.runToEnd(locking, other);
System.out.println("heard " + Counting.count());
}
}
