package instrumented;

import static analysis.Check.equal;

import com.quorvex.probes.MethodName;
import com.quorvex.probes.MethodPattern;
import com.quorvex.runtime.Callback;
import java.io.ObjectStreamClass;
import java.io.Serializable;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;

/** Calls native methods that the agent has wrapped, before and after their classes are retransformed. */
public final class Natives {
  static class Base {
    static native long sum(long a, int b, String[] c, double d, float e, byte f, char g, short h, boolean i);
    static native double half(double value);
    static native float third(float value);
    static native void fail(Throwable thrown);
    static native int registered();
    static native int missing();
    private native int[] same(int[] value);
    synchronized native boolean holdsLock();
    native int level();
  }

  static final class Derived extends Base {
    @Override native int level();

    int baseLevel() {
      return super.level();
    }
  }

  static final class Unlinked { static native int answer(); }

  @SuppressWarnings("serial")
  static final class Stored implements Serializable {
    native void seen();
    private native void unseen();
  }

  static final class Versioned implements Serializable {
    private static final long serialVersionUID = 1;

    native void seen();
  }

  /** A probe goes only into methods that have code. */
  @MethodPattern({"instrumented.Natives$Base:level()", "instrumented.Natives$Unlinked:answer()"})
  public static final class Watch {
    static final List<String> ourCalls = new ArrayList<>();

    public static void onEnter(@MethodName String name) {
      ourCalls.add(name);
    }
  }

  private static native void register(Class<?> base);
  private static native void retransform(Class<?> type);

  public static void main(String[] arguments) throws Exception {
    System.loadLibrary("WrappedNatives");
    register(Base.class);
    equal(true, isWrapped(Base.class, "level"));
    // As the JDK's serialver gives it.
    equal(4651795408688651580L, ObjectStreamClass.lookup(Stored.class).getSerialVersionUID());
    equal(true, isWrapped(Stored.class, "unseen"));
    equal(true, isWrapped(Versioned.class, "seen"));
    callAll();

    retransform(Unlinked.class);
    byte[] watch = Natives.class.getResourceAsStream("Natives$Watch.class").readAllBytes();
    equal(null, Callback.registerProbesByBytecode(new byte[][] {watch}, false, false));
    callAll();
    equal(42, Unlinked.answer());
    equal(List.of("level", "level", "answer"), Watch.ourCalls);

    Callback.unregisterProbes(new String[] {Watch.class.getName()});
    for (Class<?> type : List.of(Object.class, System.class, Thread.class, java.io.FileOutputStream.class)) {
      retransform(type);
    }
    callAll();
    equal(3, Watch.ourCalls.size());
    System.out.println("done");
  }

  private static boolean isWrapped(Class<?> type, String method) throws NoSuchMethodException {
    return !Modifier.isNative(type.getDeclaredMethod(method).getModifiers());
  }

  private static void callAll() throws Exception {
    equal((1L << 40) + 2 + 3 + 4 + 5 - 6 + 65535 - 8 + 1,
        Base.sum(1L << 40, 2, new String[3], 4, 5, (byte) -6, '\uffff', (short) -8, true));
    equal(1.25, Base.half(2.5));
    equal(1.5f, Base.third(4.5f));
    equal(7, Base.registered());
    int[] array = {1, 2};
    equal(true, new Base().same(array) == array);
    equal(true, new Base().holdsLock());

    Base derived = new Derived();
    equal(List.of(1, 2, 1), List.of(new Base().level(), derived.level(), new Derived().baseLevel()));

    equal(ArithmeticException.class, thrownBy(() -> Base.fail(new ArithmeticException())));
    equal(UnsatisfiedLinkError.class, thrownBy(Base::missing));

    System.arraycopy(array, 0, array, 1, 1);
    equal(new int[] {1, 1}, array);
    equal(true, System.currentTimeMillis() > 1_000_000_000_000L);
    synchronized (array) {
      array.wait(1);
    }
  }

  private static Class<?> thrownBy(Runnable call) {
    try {
      call.run();
      return null;
    } catch (Throwable thrown) {
      return thrown.getClass();
    }
  }
}
