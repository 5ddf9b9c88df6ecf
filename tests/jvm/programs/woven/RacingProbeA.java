package woven;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicLong;

/** Counts the calls of {@link Racing.TargetA}. */
@MethodPattern("woven.Racing$TargetA:run()")
public final class RacingProbeA {
  static final AtomicLong calls = new AtomicLong();

  public static void onEnter() {
    calls.incrementAndGet();
  }
}
