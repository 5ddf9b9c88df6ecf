package woven;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicLong;

/** The probe of {@link Work}: counts the calls that it hears, in the Work of any loader. */
@MethodPattern("woven.Work:applyAsInt(int)")
public final class Heard {
  private static final AtomicLong calls = new AtomicLong();

  public static void onEnter() {
    calls.incrementAndGet();
  }

  static long count() {
    return calls.get();
  }
}
