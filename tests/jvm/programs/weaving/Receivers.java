package weaving;

import static weaving.Calls.*;

import com.quorvex.probes.*;
import java.io.IOException;

/** Which methods and which receivers a probe hears of, constructors among them. */
public final class Receivers {
  public interface Marked {}

  @interface Chosen {}

  static final class Probes {
    /** Base is loaded already, and is no subtype of Marked, so only a pattern without a wildcard brings it back. */
    @MethodPattern({"weaving.Receivers$Base:*(*)", "weaving.Receivers$*:<init>(*)"})
    @DiscardThrownException
    public static final class OfMarked {
      public static int onEnter(@This Marked self) {
        note("enter", self.getClass().getSimpleName());
        return 7;
      }

      public static void onExit(@This Marked self, @OnEnterResult int entered, @MethodTimeMs long time,
          @Param(1) int first, @ThrownException Throwable thrown) {
        note("exit", entered, first, thrown != null);
      }
    }

    @MethodPattern("weaving.Receivers$Built:<init>(int)")
    public static final class BeforeSuper {
      public static String onEnter() {
        note("enter");
        return "entered";
      }

      public static void onExit(@OnEnterResult String entered, @Param(1) int first, @ThrownException Throwable thrown) {
        note(entered, first, thrown != null);
      }
    }

    @MethodPattern("weaving.Receivers$Built:<init>(boolean)")
    public static final class AfterSuper {
      public static void onEnter(@This Object self) {
        note("enter", self.getClass().getSimpleName());
      }
    }

    /** Its copy of the parameter must reach the frames, although there is no handler. */
    @MethodPattern("weaving.Receivers$Plain:countDown(*)")
    public static final class Inner {
      public static void onReturn(@Param(1) int first) {
        note("inner", first);
      }
    }

    @MethodPattern({"weaving.Receivers$Plain:pick*(*)", "-weaving.Receivers$Plain:*(long)",
        "weaving.Receivers$Plain:@weaving.Receivers$Chosen *(*) int", "weaving.Receivers$Plain:compareTo(*)"})
    public static final class Selective {
      public static void onEnter(@MethodName String name, @MethodParameterTypes String types) {
        note(name + types);
      }
    }

    @MethodPattern("weaving.Receivers$Plain:read*(*)")
    public static final class Throwing {
      public static void onEnter() throws IOException {
        throw new IOException("from the probe");
      }
    }
  }

  @MethodPattern("weaving.Receivers$Plain:countDown(*)")
  public static final class Outer {
    public static long onEnter() {
      note("outer");
      return 9;
    }

    public static void onExit(@OnEnterResult long entered, @Param(1) int first) {
      note("outer", entered, first);
    }
  }

  static class Root {
    Root(Object argument) {}
  }

  /** Only some of its instances are Marked. */
  static class Base extends Root {
    Base(int value) {
      super(value > 0 ? new Root(null) : null);
      failIf(value < 0);
    }

    Base(long changed) {
      super(changed++);
    }

    void work(int count) {
      while (count > 0) {
        try {
          if (--count == 2)
            return;
        } catch (Error unused) {
          count = 0;
        }
      }
      failIf(true);
    }

    static void work(String neverWoven) {}
  }

  static final class Sub extends Base implements Marked {
    Sub(int value) {
      super(value);
    }
  }

  static final class Built extends Root {
    Built(int value) {
      super(noted(value++ > 0 ? "positive" : "other"));
      failIf(value <= 0);
    }

    Built(boolean flag) {
      super(noted(flag ? "yes" : "no"));
      note("body");
    }

    static Object noted(String text) {
      note(text);
      return text;
    }
  }

  static final class Plain implements Comparable<Plain> {
    static int countDown(int count) {
      while (count > 0) count--;
      return count;
    }

    static void pick(int value) {}

    static void pick(long value) {}

    @Chosen
    static int annotated() {
      return 0;
    }

    @Chosen
    static void annotatedButVoid() {}

    @Override
    public int compareTo(Plain other) {
      return 0;
    }

    static int read() throws IOException {
      return 1;
    }

    static int readAnything() throws Exception {
      return 2;
    }
  }

  static Object work(Base receiver, int count) {
    receiver.work(count);
    return "done";
  }

  public static void main(String[] arguments) {
    register(Probes.class);
    register(Outer.class);

    Base base = new Base(1);
    new Base(1L);
    Base.work("");
    expect(() -> work(base, 5), "done");
    expect(() -> work(base, 1), "thrown failed");
    expect(() -> new Base(-1), "thrown failed");

    Base sub = new Sub(-1);
    expect("enter, Sub", "exit, 7, -1, true", "enter, Sub", "exit, 7, -1, false");
    expect(() -> work(sub, 5), "done", "enter, Sub", "exit, 7, 5, false");
    expect(() -> work(sub, 1), "done", "enter, Sub", "exit, 7, 1, true");

    new Built(3);
    expect("enter", "positive", "entered, 3, false");
    expect(() -> new Built(-3), "thrown failed", "enter", "other", "entered, -3, true");
    new Built(true);
    expect("yes", "enter, Built", "body");

    expect(() -> Plain.countDown(4), 0, "outer", "inner, 4", "outer, 9, 4");

    Plain.pick(0);
    Plain.pick(0L);
    Plain.annotated();
    Plain.annotatedButVoid();
    Comparable<Plain> throughBridge = new Plain();
    throughBridge.compareTo(null);
    expect("pick(int)", "annotated()", "compareTo(weaving.Receivers$Plain)");

    expect(Plain::read, "thrown from the probe");
    expect(Plain::readAnything, 2);
  }
}
