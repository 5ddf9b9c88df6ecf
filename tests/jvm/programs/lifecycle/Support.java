package lifecycle;

import com.quorvex.runtime.Callback;
import java.io.IOException;
import java.io.InputStream;
import java.util.Objects;

final class Support {
  static final String COUNTER = "lifecycle.Counter";
  static final int WOVEN = 11;

  static void expect(Object expected, Object actual) {
    if (!Objects.equals(expected, actual)) {
      throw new AssertionError("expected <" + expected + "> but got <" + actual + ">");
    }
  }

  static void expectFailure(String message, Runnable call) {
    try {
      call.run();
    } catch (RuntimeException e) {
      expect(message, e.getMessage());
      return;
    }
    throw new AssertionError("no exception: " + message);
  }

  /** What {@link Counter} counts during the call. */
  static int counted(Runnable call) {
    int before = Counter.COUNT.get();
    call.run();
    return Counter.COUNT.get() - before;
  }

  /** The class files of this package; a null name gives the null that ends a group. */
  static byte[][] classFiles(String... names) throws IOException {
    byte[][] files = new byte[names.length][];
    for (int i = 0; i < names.length; i++) {
      if (names[i] != null) {
        try (InputStream in = Support.class.getResourceAsStream(names[i] + ".class")) {
          files[i] = in.readAllBytes();
        }
      }
    }
    return files;
  }

  static String registerCounter() throws IOException {
    return Callback.registerProbesByBytecode(classFiles("Counter", "Counter$Inner", null), false, false);
  }

  static void unregisterCounter() {
    Callback.unregisterProbes(new String[] {COUNTER});
  }

  static String setCounterMode(int mode) {
    return Callback.setProbeActivityModes(new String[] {COUNTER}, new int[] {mode});
  }

  /** Defines the bytes in a loader of their own. The name may be null. */
  static Class<?> define(String name, byte[] bytes) {
    return new OwnLoader().define(name, bytes);
  }

  /** Defines the classes that it is given. */
  static final class OwnLoader extends ClassLoader {
    OwnLoader() {
      super(Support.class.getClassLoader());
    }

    /** The name may be null. */
    Class<?> define(String name, byte[] bytes) {
      return defineClass(name, bytes, 0, bytes.length);
    }
  }

  static void callWork(Class<?> type) {
    try {
      type.getMethod("work").invoke(null);
    } catch (ReflectiveOperationException e) {
      throw new AssertionError(e);
    }
  }
}
