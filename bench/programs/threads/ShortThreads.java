package threads;

/** Runs short threads, a few at a time, and prints the microseconds per thread. */
public final class ShortThreads {
  private static final int AT_A_TIME = 4;

  public static void main(String[] args) throws InterruptedException {
    int count = Integer.parseInt(args[0]);
    run(500);
    long start = System.nanoTime();
    run(count);
    System.out.println("thread " + (System.nanoTime() - start) / 1000.0 / count);
  }

  private static void run(int count) throws InterruptedException {
    Thread[] threads = new Thread[AT_A_TIME];
    for (int started = 0; started < count; started += AT_A_TIME) {
      for (int i = 0; i < AT_A_TIME; i++) {
        threads[i] = new Thread();
        threads[i].start();
      }
      for (Thread thread : threads) {
        thread.join();
      }
    }
  }
}
