package recording;

import static java.nio.charset.StandardCharsets.ISO_8859_1;

import java.io.IOException;
import java.io.InputStream;

/** Throws once from each of three versions of a class, which differ only in their lines: 101, 102 and 103. */
public final class Versions extends ClassLoader {
  public static final class Thrower implements Runnable {
    @Override
    public void run() {
      throw new IllegalStateException();
    }
  }

  public static void main(String[] args) throws Exception {
    System.loadLibrary("Redefinition");
    Runnable first = new Versions().load(atLine(101));
    callAndCatch(first);
    callAndCatch(new Versions().load(atLine(102)));
    if (redefine(first.getClass(), atLine(103)) != 0) {
      throw new AssertionError("the class was not redefined");
    }
    callAndCatch(first);
    Support.capture("versions");
  }

  private static native int redefine(Class<?> type, byte[] file);

  private Runnable load(byte[] file) throws ReflectiveOperationException {
    return (Runnable) defineClass(null, file, 0, file.length).getConstructor().newInstance();
  }

  /** Rewrites every line table that has one entry: its length, its count, the position 0 and the line. */
  private static byte[] atLine(int line) throws IOException {
    try (InputStream in = Versions.class.getResourceAsStream("Versions$Thrower.class")) {
      String table = "\0\0\0\6\0\1\0\0\0";
      String file = new String(in.readAllBytes(), ISO_8859_1);
      return file.replaceAll("(?s)" + table + ".", table + (char) line).getBytes(ISO_8859_1);
    }
  }

  private static void callAndCatch(Runnable thrower) {
    try {
      thrower.run();
    } catch (IllegalStateException e) {
      Support.ourSink = e;
    }
  }
}
