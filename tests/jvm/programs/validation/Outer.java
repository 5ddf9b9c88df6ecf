package validation;

import com.quorvex.probes.MethodPattern;

/** No probe itself, but one of its inner classes is. */
public final class Outer {
  @MethodPattern("a.B:c()")
  public static class Probe {
    public static void onEnter() {}
  }

  static class Helper {}
}
