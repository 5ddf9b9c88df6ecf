package woven;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The probe that a plug-in brings for its own {@link Work}, as {@link OwnProbe} defines it under another name that
 * only the plug-in's loader has.
 */
@MethodPattern("woven.Work:applyAsInt(int)")
public final class PluginHeard {
  private static final AtomicLong calls = new AtomicLong();

  public static void onEnter() {
    calls.incrementAndGet();
  }

  public static long count() {
    return calls.get();
  }
}
