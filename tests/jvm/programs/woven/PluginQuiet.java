package woven;

import com.quorvex.probes.MethodPattern;
import java.util.concurrent.atomic.AtomicLong;

/**
 * {@link PluginHeard} with a callback that is not public, which no registration takes: {@link OwnProbe} defines it
 * under the plug-in probe's name, as a plug-in's copy of the probe that is not the registered one.
 */
@MethodPattern("woven.Work:applyAsInt(int)")
public final class PluginQuiet {
  private static final AtomicLong calls = new AtomicLong();

  static void onEnter() {
    calls.incrementAndGet();
  }

  public static long count() {
    return calls.get();
  }
}
