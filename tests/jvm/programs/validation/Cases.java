package validation;

import com.quorvex.probes.*;
import java.io.IOException;

/** Probe classes for the tests of validation, which read the class files and never run them. */
public final class Cases {
  static final String P = "a.B:c()";

  // ---- Valid

  @MethodPattern({"@a.Traced* a.*:@b.Hot run(int, String) long", " \t-a.B:c() \n"})
  @InstanceOf("a.Base")
  @RetransformIfInstanceOf(" x/Y ")
  @DiscardThrownException
  public static class Full {
    public static double onEnter(@This Object self, @Out @Params Object[] all, @Param(2) String second)
        throws IOException {
      return 0;
    }

    public static long onExit(@OnEnterResult double entered, @ReturnValue long value, @ThrownException Throwable thrown,
        @MethodTimeMs long time) throws Exception, IOException {
      return value;
    }
  }

  @MethodPattern("*:*(*)")
  @DiscardThrownException
  public static class ValueOnlyOnFailure {
    public static void onReturn(@This Thread self) {}
    public static int onUncaughtException(@ThrownException Throwable thrown) {
      return 0;
    }
  }

  @MethodPattern({"*:a()", "*:b()"})
  public static class Broad {
    public static void onEnter(@This Object self) {}
    public static void onReturn() {}
  }

  // ---- Invalid as a class

  @MethodPattern(P)
  static class NotPublic {
    public static void onEnter() {}
  }
  @MethodPattern(P)
  public interface Interface {
    static void onEnter() {}
  }
  @MethodPattern(P)
  public static class TwoOnEnter {
    static void onEnter() {}
    static void onEnter(int i) {}
  }
  @MethodPattern(P)
  public static class TwoOnReturn {
    static void onReturn() {}
    static void onReturn(int i) {}
  }
  @MethodPattern(P)
  public static class TwoOnExit {
    static void onExit() {}
    static void onExit(int i) {}
  }
  @MethodPattern(P)
  public static class TwoOnUncaught {
    void onUncaughtException() {}
    void onUncaughtException(int i) {}
  }
  @MethodPattern(P)
  public static class Ext {
    void onUncaughtExceptionExt() {}
  }
  @MethodPattern(P)
  public static class NoCallbacks {}
  @MethodPattern(P)
  public static class ExitAndUncaught {
    void onExit() {}
    void onUncaughtException() {}
  }
  @MethodPattern(P)
  public static class ExitAndReturn {
    void onExit() {}
    void onReturn() {}
  }
  @MethodPattern(P)
  @DiscardThrownException
  public static class NothingDiscards {
    void onReturn() {}
  }
  @MethodPattern(P)
  public static class UncaughtWithValue {
    int onUncaughtException() {
      return 0;
    }
  }
  @MethodPattern(P)
  public static class Access {
    static void onEnter() {}
    public void onExit() {}
  }
  @MethodPattern(P)
  @DiscardThrownException
  public static class NoThrown {
    public static void onExit() {}
  }
  @MethodPattern(P)
  public static class UnusedResult {
    public static int onEnter() {
      return 0;
    }
  }
  @MethodPattern({"nonsense", P, "a.B:c d()"})
  public static class BadPatterns {
    public static void onEnter() {}
  }

  @MethodPattern(P)
  public static class OtherReturnValue {
    public static int onReturn(@ReturnValue long value) {
      return 0;
    }
  }

  @MethodPattern(P)
  @DiscardThrownException
  public static class DifferentResults {
    public static int onReturn(@ReturnValue int value) {
      return value;
    }
    public static void onUncaughtException(@ThrownException Throwable thrown) {}
  }

  // ---- Invalid parameters

  @MethodPattern(P)
  public static class BadEntry {
    public static void onEnter(int bare, @This @Params Object two, @Param(0) int zero, @Params String[] strings,
        @Params Object[] fine, @Out @Params Object[] again, @Out @Param(1) int out, @This String self, @This int number,
        @ReturnValue int value, @ThrownException Throwable thrown, @OnEnterResult int entered, @MethodTimeMs long time,
        @MethodParameterTypes Object types, @ClassRef Object type) {}
  }

  @MethodPattern(P)
  public static class BadExits {
    public static int onEnter(@This String self) {
      return 0;
    }
    public static void onReturn(@This Thread other, @Out @Params Object[] all, @OnEnterResult long wide,
        @OnEnterResult int fine, @OnEnterResult int again, @MethodTimeMs int narrow, @MethodTimeMs long time,
        @MethodTimeMs long twice) {}
    public static void onUncaughtException(
        @ThrownException Exception narrow, @ThrownException Throwable fine, @ThrownException Throwable again) {}
  }

  @MethodPattern(P)
  @InstanceOf("a.Base")
  public static class BadWithoutEntry {
    public static void onReturn(@This String self, @OnEnterResult int entered) {}
  }

  @MethodPattern(P)
  public static class NoAnnotationsAtAll {
    public static void onEnter(int bare) {}
  }
}
