package woven;

import java.util.concurrent.atomic.AtomicLong;

/** Counts for a probe that the program cannot name. */
public final class Tally {
  private static final AtomicLong calls = new AtomicLong();

  private Tally() {}

  public static void add() {
    calls.incrementAndGet();
  }

  public static long count() {
    return calls.get();
  }
}
