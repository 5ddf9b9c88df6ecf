package helpers;

import java.io.IOException;
import java.io.InputStream;
import java.util.Arrays;

/**
 * Tells whether the JVM has taken bytes for a class other than those it was defined from, through libWovenBytes.so,
 * which a test loads as an agent after the one under test.
 */
public final class WovenBytes {
  private static final long LIMIT_NS = 60_000_000_000L;

  static native byte[] lastBytes(Class<?> type, String internalName);

  /** Waits until the class runs from bytes other than `original`. */
  public static void await(Class<?> type, byte[] original) throws InterruptedException {
    String name = type.getName().replace('.', '/');
    long start = System.nanoTime();
    for (;;) {
      byte[] last = lastBytes(type, name);
      if (last != null && !Arrays.equals(last, original))
        return;
      if (System.nanoTime() - start > LIMIT_NS)
        throw new AssertionError("not woven: " + type.getName());
      Thread.sleep(1);
    }
  }

  /** The class file that the class's loader finds for it. */
  public static byte[] classFileOf(Class<?> type) throws IOException {
    ClassLoader loader = type.getClassLoader();
    String file = type.getName().replace('.', '/') + ".class";
    try (InputStream in =
             loader == null ? ClassLoader.getSystemResourceAsStream(file) : loader.getResourceAsStream(file)) {
      return in.readAllBytes();
    }
  }
}
