package security;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicInteger;

/** Counts the calls of {@link Target#overheard}, as {@link Hijacking} defines it under another name. */
@MethodPattern("security.Target:overheard(int)")
public final class Overheard {
  private static final AtomicInteger heard = new AtomicInteger();

  public static void onEnter() {
    heard.incrementAndGet();
  }

  public static int heard() {
    return heard.get();
  }
}
