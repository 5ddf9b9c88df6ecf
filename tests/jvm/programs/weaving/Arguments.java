package weaving;

import static analysis.Check.equal;
import static weaving.Calls.*;

import com.quorvex.probes.*;

/** Every kind of callback parameter gets its value. */
public final class Arguments {
  static final class Probes {
    @MethodPattern("weaving.Arguments:all(*)")
    public static final class AllTypes {
      public static void onEnter(@Param(1) boolean z, @Param(2) byte b, @Param(3) char c, @Param(4) short s,
          @Param(5) int i, @Param(6) long j, @Param(7) float f, @Param(8) double d, @Param(9) String text,
          @Param(10) int[] array) {
        note(z, b, c, s, i, j, f, d, text, array);
      }

      public static void onExit(@Params Object[] params, @Param(2) int widened, @Param(3) long code,
          @Param(7) double exact, @Param(6) Object boxed, @Param(10) Object array, @Param(1) int notBoolean,
          @Param(5) double notInt, @Param(9) CharSequence notString, @Param(11) long missing) {
        note(params, widened, code, exact, boxed, array, notBoolean, notInt, notString, missing);
      }
    }

    @MethodPattern("weaving.Arguments:replaced(*)")
    public static final class Replaces {
      public static void onEnter(@Out @Params Object[] params) {
        Object[] others = {false, (byte) 1, 'y', (short) 2, 3, 4L, 5f, 6d, "new", new int[] {7}};
        System.arraycopy(others, 0, params, 0, params.length);
      }
    }

    @MethodPattern("weaving.Arguments:described*(*)")
    public static final class Describes {
      public static void onEnter(@This Object self, @ClassRef Class<?> type, @MethodName String name,
          @MethodSignature String signature, @MethodParameterTypes String types, @Params Object[] params) {
        note(self, type.getName(), name, signature, types, params.length);
      }
    }

    @MethodPattern("weaving.Arguments:result*(*)")
    public static final class Results {
      public static long onEnter() {
        return 1L << 40;
      }

      public static void onExit(@OnEnterResult long entered, @ReturnValue Object boxed, @ReturnValue long widened,
          @ReturnValue String text, @ThrownException Throwable thrown) {
        note(entered >> 40, boxed, widened, text, thrown == null ? null : thrown.getMessage());
      }
    }

    @MethodPattern("weaving.Arguments:sleep(*)")
    public static final class Times {
      static long timeMs;

      public static void onEnter() {
        pause(200);
      }

      public static void onExit(@MethodTimeMs long time) {
        timeMs = time;
      }
    }
  }

  static void all(boolean z, byte b, char c, short s, int i, long j, float f, double d, String text, int[] array) {
    // The exit callback sees the values on entry.
    b++;
    j = 0;
    text = null;
    failIf(!z);
  }

  void replaced(boolean z, byte b, char c, short s, int i, long j, float f, double d, String text, int[] array) {
    note(z, b, c, s, i, j, f, d, text, array);
  }

  String describedInstance(long a, String[] b) {
    return null;
  }

  static void describedStatic() {}

  static int resultInt(int choice) {
    switch (choice) {
      case 1:
        return 10;
      case 2:
        try {
          return 20 / (choice - 2);
        } catch (ArithmeticException ownHandlerComesFirst) {
          return -20;
        }
      case 3:
      default:
        throw new IllegalArgumentException("no such choice");
    }
  }

  static double resultDouble() {
    return 2.5;
  }

  synchronized String resultText() {
    return "text";
  }

  static void resultNone() {}

  static void sleep(boolean fails) {
    pause(30);
    failIf(fails);
  }

  static void pause(long ms) {
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      throw new AssertionError(e);
    }
  }

  @Override
  public String toString() {
    return "target";
  }

  public static void main(String[] arguments) {
    register(Probes.class);
    Arguments target = new Arguments();

    for (boolean z : new boolean[] {true, false}) {
      String values = z + ", -2, x, -4, 5, -6000000000, 7.5, 8.25, nine, [10]";
      expect(() -> {
        all(z, (byte) -2, 'x', (short) -4, 5, -6_000_000_000L, 7.5f, 8.25, "nine", new int[] {10});
        return null;
      }, z ? null : "thrown failed", values, "[" + values + "], -2, 120, 7.5, -6000000000, [10], 0, 0.0, null, 0");
    }

    target.replaced(true, (byte) 0, 'x', (short) 0, 0, 0, 0, 0, "old", null);
    expect("false, 1, y, 2, 3, 4, 5.0, 6.0, new, [7]");

    target.describedInstance(0, null);
    describedStatic();
    expect("target, weaving.Arguments, describedInstance, (J[Ljava/lang/String;)Ljava/lang/String;, "
            + "(long, java.lang.String[]), 2",
        "null, weaving.Arguments, describedStatic, ()V, (), 0");

    expect(() -> resultInt(1), 10, "1, 10, 10, null, null");
    expect(() -> resultInt(2), -20, "1, -20, -20, null, null");
    expect(() -> resultInt(3), "thrown no such choice", "1, null, 0, null, no such choice");
    expect(Arguments::resultDouble, 2.5, "1, 2.5, 0, null, null");
    expect(target::resultText, "text", "1, text, 0, text, null");
    resultNone();
    expect("1, null, 0, null, null");

    for (boolean fails : new boolean[] {false, true}) {
      Probes.Times.timeMs = 0;
      long start = System.nanoTime();
      expect(() -> {
        sleep(fails);
        return null;
      }, fails ? "thrown failed" : null);
      long withoutOnEnter = (System.nanoTime() - start) / 1_000_000 - 190;
      equal(true, Probes.Times.timeMs >= 25 && Probes.Times.timeMs <= withoutOnEnter);
    }
  }
}
