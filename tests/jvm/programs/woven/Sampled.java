package woven;

import weaving.Calls;

/**
 * Calls {@link Work} of its own loader 1000 times on a thread of its own, with the probe that the argument names,
 * {@link Burning} or {@link Noting}, whose CPU time or objects the profiler records.
 */
public final class Sampled {
  public static void main(String[] args) throws InterruptedException {
    Calls.register(args[0].equals("burning") ? Burning.class : Noting.class);
    Work work = new Work();
    int[] sum = {0};
    // The JVM records the objects of the threads that start after it began to.
    Thread worker = new Thread(() -> {
      for (int i = 0; i < 1000; i++) sum[0] += work.applyAsInt(i);
    }, "worker");
    worker.start();
    worker.join();
    System.out.println("sum " + sum[0]);
  }
}
