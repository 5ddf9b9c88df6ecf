package woven;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.IntUnaryOperator;

/**
 * What the programs share. Each defines {@link Work} in loaders of its own, calls it from its definition on, and prints
 * how many calls it made and the sum of what they computed; where a probe of Work is registered, it prints after them
 * how many calls the probe heard.
 */
final class Runs {
  static final String WORK = "woven.Work";
  // A program's own work comes between its calls now and then.
  private static final int ROUNDS_BETWEEN_PAUSES = 5;
  private static final long THREADS_LIMIT_NS = TimeUnit.SECONDS.toNanos(10);

  private long myCalls;
  private long mySum;

  static IntUnaryOperator newWork(Class<?> type) throws ReflectiveOperationException {
    return (IntUnaryOperator) type.getConstructor().newInstance();
  }

  /** Calls each work once in each round, with a pause of a millisecond after every few rounds. */
  void call(List<IntUnaryOperator> works, int rounds) throws InterruptedException {
    for (int round = 0; round < rounds; round++) callOnce(works, round);
  }

  /**
   * Makes {@code count} works, one in each round, and calls each once in each round from the one that made it on, for
   * {@code rounds} rounds.
   */
  void callFromEach(int count, Callable<IntUnaryOperator> newWork, int rounds) throws Exception {
    List<IntUnaryOperator> works = new ArrayList<>();
    for (int round = 0; round < count + rounds - 1; round++) {
      if (works.size() < count)
        works.add(newWork.call());
      callOnce(works.subList(Math.max(0, round - rounds + 1), works.size()), round);
    }
  }

  private void callOnce(List<IntUnaryOperator> works, int round) throws InterruptedException {
    for (IntUnaryOperator work : works) {
      mySum += work.applyAsInt(round);
      myCalls++;
    }
    if (round % ROUNDS_BETWEEN_PAUSES == ROUNDS_BETWEEN_PAUSES - 1)
      Thread.sleep(1);
  }

  void call(IntUnaryOperator work, int rounds) throws InterruptedException {
    call(List.of(work), rounds);
  }

  void report(boolean withHeard) {
    System.out.println("calls " + myCalls + " sum " + mySum);
    if (withHeard)
      System.out.println("heard " + Heard.count());
  }

  /** Waits for the latch, then sleeps that long. */
  static void await(CountDownLatch latch, long sleepMs) {
    try {
      latch.await();
      Thread.sleep(sleepMs);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  /** Starts the threads and waits 10 s at most for them to end; else prints "stuck" and ends the JVM. */
  static void runToEnd(Thread... threads) throws InterruptedException {
    for (Thread thread : threads) thread.start();
    long deadline = System.nanoTime() + THREADS_LIMIT_NS;
    for (Thread thread : threads) thread.join(Math.max(1, TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime())));
    for (Thread thread : threads) {
      if (thread.isAlive()) {
        System.out.println("stuck");
        System.out.flush();
        Runtime.getRuntime().halt(3);
      }
    }
  }
}
