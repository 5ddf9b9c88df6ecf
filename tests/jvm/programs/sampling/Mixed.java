package sampling;

import java.util.concurrent.locks.LockSupport;

/** Threads that compute, sleep and wait at the same time. */
public final class Mixed {
  public static void main(String[] args) throws Exception {
    Thread sleeper = Work.start("sleeper", Mixed::sleep);
    Thread waiter = Work.start("waiter", Mixed::await);
    Work.start("ZFXAgent-Impostor", () -> Work.burn(300));

    Thread worker = new Thread(new ThreadGroup("workers"), Mixed::compute, "worker");
    worker.start();
    worker.join();
    sleeper.join();
    waiter.setName("renamed waiter");
  }

  private static void compute() {
    Work.burn(300); // until the sampler has woken up
    twoCallSites();
    recurse(10);
  }

  private static void twoCallSites() {
    Work.burn(Work.mark("long", 700));
    Work.burn(Work.mark("short", 300));
  }

  private static void recurse(int depth) {
    if (depth > 0) {
      recurse(depth - 1);
    } else {
      Work.burn(300);
    }
  }

  private static void sleep() {
    long start = System.nanoTime();
    try {
      Thread.sleep(1500);
    } catch (InterruptedException e) {
      throw new AssertionError(e);
    }
    System.out.println("sleptMs=" + (System.nanoTime() - start) / 1_000_000);
  }

  private static void await() {
    while (true) {
      LockSupport.park();
    }
  }
}
