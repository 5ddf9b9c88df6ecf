package woven;

import com.quorvex.probes.MethodPattern;

/** A probe of {@link Work} that has the program keep a note of each call it hears, in {@link Notes}. */
@MethodPattern("woven.Work:applyAsInt(int)")
public final class Noting {
  public static void onEnter() {
    Notes.take();
  }
}
