package analysis;

import java.util.Arrays;
import java.util.Objects;

public final class Check {
  public static final String ASSERTION = "assertion failed in native code; see agent log for detail";

  public static void equal(Object expected, Object actual) {
    if (Objects.deepEquals(expected, actual))
      return;
    String both = Arrays.deepToString(new Object[] {expected, actual});
    throw new AssertionError("expected and actual: " + both.substring(0, Math.min(both.length(), 3000)));
  }

  public static void fails(String message, Runnable call) {
    try {
      call.run();
    } catch (RuntimeException e) {
      equal(message, e.getMessage());
      return;
    }
    throw new AssertionError("no exception; expected: " + message);
  }

  public static void refused(Runnable call) {
    fails(ASSERTION, call);
  }

  public static int[] ints(int... values) {
    return values;
  }
}
