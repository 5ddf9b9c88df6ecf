package woven;

import com.quorvex.probes.MethodPattern;

/**
 * A probe of {@link Work} with a helper that names a type of a library that the program may lack, as {@link
 * OptionalLibrary} makes it lack {@link Thing}.
 */
@MethodPattern("woven.Work:applyAsInt(int)")
public final class WithHelper {
  public static void onEnter() {
    Tally.add();
  }

  private static String describe(Thing thing) {
    return String.valueOf(thing);
  }
}
