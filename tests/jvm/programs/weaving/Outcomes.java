package weaving;

import static analysis.Check.equal;
import static weaving.Calls.*;

import com.quorvex.probes.*;
import com.quorvex.runtime.Callback;

/** Callbacks that replace results and discard exceptions, and what is left of them when they are switched off. */
public final class Outcomes {
  static final class Probes {
    @MethodPattern("weaving.Outcomes:doubled*(*)")
    public static final class ReplacesResult {
      public static long onReturn(@Param(1) boolean fails, @ReturnValue long value) {
        return 2 * value;
      }

      public static void onUncaughtException(@ThrownException Throwable thrown) {
        note(thrown.getMessage());
      }
    }

    @MethodPattern("weaving.Outcomes:incremented(*)")
    public static final class ReplacesOnExit {
      public static double onExit(@ReturnValue double value) {
        note(value);
        return value + 1;
      }
    }

    @MethodPattern("weaving.Outcomes:rescued(*)")
    @DiscardThrownException
    public static final class ReplacesException {
      public static void onReturn() {
        note("returned");
      }

      public static int onUncaughtException(@MethodTimeMs long time, @ThrownException Throwable thrown) {
        return -1;
      }
    }

    @MethodPattern("weaving.Outcomes:either(*)")
    @DiscardThrownException
    public static final class ReplacesBoth {
      public static String onExit(@MethodTimeMs long time, @ReturnValue Object other, @ReturnValue String value,
          @ThrownException Throwable thrown) {
        return thrown == null ? value + "!" : thrown.getMessage();
      }
    }

    @MethodPattern("weaving.Outcomes:silenced*(*)")
    @DiscardThrownException
    public static final class Discards {
      public static void onUncaughtException(@ThrownException Throwable thrown) {}
    }

    /** Never woven. Their onEnter is called directly. */
    @MethodPattern("no.Such:method()")
    public static final class IntRow {
      public static int onEnter() {
        return 7;
      }

      public static void onExit(@OnEnterResult int row) {}
    }

    @MethodPattern("no.Such:method()")
    public static final class LongRow {
      public static long onEnter() {
        return 7;
      }

      public static void onExit(@OnEnterResult long row) {}
    }

    @MethodPattern("no.Such:method()")
    public static final class Flag {
      public static boolean onEnter(@Param(1) double unused) {
        return true;
      }

      public static void onExit(@OnEnterResult boolean flag) {}
    }

    @MethodPattern("no.Such:method()")
    public static final class Text {
      public static String onEnter() {
        return "text";
      }

      public static void onExit(@OnEnterResult String text) {}
    }
  }

  static long doubled(boolean fails) {
    failIf(fails);
    return 21;
  }

  static int doubledButOfAnotherType() {
    return 21;
  }

  static double incremented(boolean fails) {
    failIf(fails);
    return 0.5;
  }

  static int rescued(boolean fails) {
    failIf(fails);
    return 5;
  }

  static String either(boolean fails) {
    failIf(fails);
    return "value";
  }

  static void silenced() {
    failIf(true);
  }

  static int silencedButNotVoid() {
    failIf(true);
    return 0;
  }

  static Object callSilenced() {
    silenced();
    return "passed";
  }

  static void expectActive() {
    expect(() -> doubled(false), 42L);
    expect(() -> doubled(true), "thrown failed", "failed");
    expect(Outcomes::doubledButOfAnotherType, 21);
    expect(() -> incremented(false), 1.5, "0.5");
    expect(() -> incremented(true), "thrown failed", "0.0");
    expect(() -> rescued(false), 5, "returned");
    expect(() -> rescued(true), -1);
    expect(() -> either(false), "value!");
    expect(() -> either(true), "failed");
    expect(Outcomes::callSilenced, "passed");
    expect(Outcomes::silencedButNotVoid, "thrown failed");
    equal(new Object[] {7, 7L, true, "text"}, enterResults());
  }

  static void expectInactive() {
    expect(() -> doubled(false), 21L);
    expect(() -> doubled(true), "thrown failed");
    expect(() -> incremented(false), 0.5);
    expect(() -> incremented(true), "thrown failed");
    expect(() -> rescued(false), 5);
    expect(() -> rescued(true), "thrown failed");
    expect(() -> either(false), "value");
    expect(() -> either(true), "thrown failed");
    expect(Outcomes::callSilenced, "thrown failed");
    equal(new Object[] {-1, -1L, false, null}, enterResults());
  }

  static Object[] enterResults() {
    return new Object[] {
        Probes.IntRow.onEnter(), Probes.LongRow.onEnter(), Probes.Flag.onEnter(0), Probes.Text.onEnter()};
  }

  static void setMode(int mode) {
    equal(null, Callback.setProbeActivityModes(new String[] {Outcomes.class.getName()}, new int[] {mode}));
  }

  public static void main(String[] arguments) {
    register(Probes.class);
    expectActive();
    setMode(0);
    expectInactive();
    setMode(1);
    expectActive();
  }
}
