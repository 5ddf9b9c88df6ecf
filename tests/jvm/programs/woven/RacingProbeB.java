package woven;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicLong;

/** Counts the calls of {@link Racing.TargetB}. */
@MethodPattern("woven.Racing$TargetB:run()")
public final class RacingProbeB {
  static final AtomicLong calls = new AtomicLong();

  public static void onEnter() {
    calls.incrementAndGet();
  }
}
