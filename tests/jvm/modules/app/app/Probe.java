package app;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicLong;

/** Counts the calls of {@link Main#work}. */
@MethodPattern("app.Main:work(int)")
public final class Probe {
  private static final AtomicLong calls = new AtomicLong();

  public static void onEnter() {
    calls.incrementAndGet();
  }

  static long count() {
    return calls.get();
  }
}
