package woven;

import com.quorvex.probes.MethodPattern;
import com.quorvex.probes.Param;
import java.util.BitSet;
import java.util.concurrent.atomic.AtomicLong;

/** Counts the calls of {@link OwnSystemLoader.Counted}, and takes their argument. */
@MethodPattern("woven.OwnSystemLoader$Counted:count(java.util.BitSet)")
public final class Counting {
  private static final AtomicLong calls = new AtomicLong();

  public static void onEnter(@Param(1) BitSet bits) {
    calls.incrementAndGet();
  }

  static long count() {
    return calls.get();
  }
}
