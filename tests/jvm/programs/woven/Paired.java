package woven;

import com.quorvex.probes.MethodPattern;
import com.quorvex.probes.OnEnterResult;
import com.quorvex.probes.This;
import java.util.concurrent.atomic.AtomicLong;

/** Numbers the calls of the program's own {@link Work} as they enter, and counts the returns by what entry gave. */
@MethodPattern("woven.Work:applyAsInt(int)")
public final class Paired {
  static final AtomicLong entries = new AtomicLong();
  static final AtomicLong paired = new AtomicLong();
  static final AtomicLong unpaired = new AtomicLong();

  public static long onEnter(@This Work work) {
    return entries.incrementAndGet();
  }

  public static void onReturn(@OnEnterResult long entry) {
    (entry > 0 ? paired : unpaired).incrementAndGet();
  }
}
