package helpers;

import static java.nio.charset.StandardCharsets.UTF_8;

import java.util.Arrays;
import java.util.HexFormat;
import java.util.Map;
import java.util.Objects;
import java.util.Random;
import java.util.stream.IntStream;

/** Runs the scenario that the first argument names against the natives of libJvmHelpers.so. */
public class JvmHelpers {
  static final String ASSERTION = "assertion failed in native code; see agent log for detail";

  static native String copyString(String string);
  static native String stringOf(byte[] bytes);
  static native byte[] bytesOf(String string);
  static native String[] prependString(String[] strings);
  static native int[] prependInt(int[] values);
  static native void copyFirstThenFail(int[] from, int[] to);
  static native boolean makeHugeObjects(int size);
  static native void breakGetStringUTFChars();
  static native void logAndThrow(Throwable throwable);
  static native void fail(String how);
  static native String nameOf(Object type, boolean withFallback);
  static native int walkHeap(boolean followReferences, boolean asJRockit, int failAt);
  static native int countLeakedReferences(String[] strings, Throwable throwable);

  public static void main(String[] arguments) throws Exception {
    JvmHelpers.class.getDeclaredMethod(arguments[0]).invoke(null);
  }

  static void conversions() {
    for (String text : new String[] {null, "", "a\0b", "\u00e9\u20ac\ud83d\ude00", "lone \ud83d"}) {
      expect(text, copyString(text));
    }
    expect(new byte[0], bytesOf(null));
    expect(HexFormat.of().parseHex("61c080"), bytesOf("a\0"));

    Map.of("61ff62", "a\ufffdb", "610062", "a\0b", "e282", "\ufffd\ufffd", "c1bf41", "\ufffd\ufffdA", "e08080",
           "\ufffd\ufffd\ufffd", "f4908080", "\ufffd\ufffd\ufffd\ufffd", "f48fbfbf21", "\udbff\udfff!")
        .forEach((hex, text) -> expect(text, stringOf(HexFormat.of().parseHex(hex))));

    Random random = new Random(1);
    for (int i = 0; i < 5000; i++) {
      int[] codePoints = random.ints(4, 0, 1 << (7 + i % 14)).filter(c -> c < 0xD800 || c > 0xDFFF).toArray();
      String text = new String(codePoints, 0, codePoints.length);
      expect(text, stringOf(text.getBytes(UTF_8)));

      // -Xcheck:jni ends the process over a text that is not modified UTF-8.
      byte[] noise = new byte[9];
      random.nextBytes(noise);
      noise[8] = '$';
      assert stringOf(noise).endsWith("$");
    }

    expect(new String[] {"old", "a", "", "b"}, prependString(new String[] {"a", null, "b"}));
    expect(new int[] {-1}, prependInt(new int[0]));
    expect(IntStream.range(-1, 25).toArray(), prependInt(IntStream.range(0, 25).toArray()));
    expect(0, countLeakedReferences(new String[] {"a", "b"}, new Error("x")));
  }

  static void failures() {
    expectFailure(ASSERTION, () -> prependString(null));
    expectFailure(ASSERTION, () -> stringOf(null));
    expectFailure(ASSERTION, () -> fail("findClass"));
    expectFailure(ASSERTION, () -> fail("standard"));
    expectFailure("bad \ufffd path", () -> fail("text"));
    fail("retransform");

    int[] target = {0};
    expectFailure("db::oome", () -> copyFirstThenFail(new int[] {7}, target));
    expect(7, target[0]);

    Throwable hostile = new Error() {
      @Override
      public String getMessage() {
        throw new IllegalStateException();
      }
    };
    for (Throwable throwable : new Throwable[] {new IllegalStateException("x"), new Error(), hostile}) {
      assert thrownBy(() -> logAndThrow(throwable)) == throwable;
    }

    assert thrownBy(() -> makeHugeObjects(40 << 20)) instanceof OutOfMemoryError;
  }

  static void stringsWithoutCharacters() {
    breakGetStringUTFChars();
    String unlucky = "x".repeat(1313);
    expect(null, copyString(unlucky));
    // Only a lack of memory keeps the JVM from giving them.
    expectFailure("db::oome", () -> prependString(new String[] {unlucky}));
  }

  static void jvmti() {
    for (Class<?> type : new Class<?>[] {String.class, int[][].class, String[].class, Map.Entry.class}) {
      expect(type.getTypeName(), nameOf(type, false));
    }
    expect("<unknown>", nameOf("not a class", true));
    expectFailure(ASSERTION, () -> nameOf("not a class", false));
    expectFailure(ASSERTION, () -> nameOf(null, true));
    for (String how : new String[] {"jvmti", "jvmti that may be late", "wrong phase"}) {
      expectFailure(ASSERTION, () -> fail(how));
    }

    for (boolean[] way : new boolean[][] {{false, false}, {false, true}, {true, false}}) {
      assert walkHeap(way[0], way[1], 0) > 1000;
      expect(-100, walkHeap(way[0], way[1], 100));
    }
  }

  static void failFatally() {
    fail("fatally");
  }

  static void logOneLine() {
    fail("retransform");
  }

  static void expect(Object expected, Object actual) {
    assert Objects.deepEquals(expected, actual) : Arrays.deepToString(new Object[] {expected, actual});
  }

  static void expectFailure(String message, Runnable action) {
    Throwable thrown = thrownBy(action);
    expect(RuntimeException.class, thrown.getClass());
    expect(message, thrown.getMessage());
  }

  static Throwable thrownBy(Runnable action) {
    try {
      action.run();
    } catch (Throwable thrown) {
      return thrown;
    }
    throw new AssertionError("nothing was thrown");
  }
}
