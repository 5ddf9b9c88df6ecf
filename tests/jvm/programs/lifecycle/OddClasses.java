package lifecycle;

import static lifecycle.Support.*;

import helpers.WovenBytes;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.util.Arrays;
import snapshots.JvmtiFaults;

/** Defines classes that the class-load hook cannot or must not change, while a probe names them. */
public final class OddClasses {
  private static final int CLASS = 0x21;
  private static final int INTERFACE = 0x601;
  private static final int FIXED_CONSTANTS = 8;

  public static void main(String[] args) throws Exception {
    expect(null, registerCounter());
    // Once the loader has answered, what the hook does to each of its classes shows from the definition on.
    OwnLoader loader = new OwnLoader();
    byte[] warm = assemble("Warm", 52, CLASS, FIXED_CONSTANTS);
    Class<?> first = loader.define("lifecycle.WarmTarget", warm);
    callWork(first);
    WovenBytes.await(first, warm);
    expect(WOVEN, countedIn(loader.define(null, assemble("Nameless", 52, CLASS, FIXED_CONSTANTS))));
    expect(WOVEN, countedIn(loader.define(null, assemble("NewInterface", 52, INTERFACE, FIXED_CONSTANTS))));
    expect(0, countedIn(loader.define(null, assemble("FullPool", 52, CLASS, 65533))));

    byte[] starved = assemble("Starved", 52, CLASS, FIXED_CONSTANTS);
    JvmtiFaults.failAfter("Allocate", 0);
    expect(0, countedIn(loader.define(null, starved)));

    byte[] whole = assemble("Broken", 52, CLASS, FIXED_CONSTANTS);
    byte[] unknownConstant = whole.clone();
    unknownConstant[10] = 99;
    for (byte[] bytes : new byte[][] {{}, Arrays.copyOf(whole, 3), Arrays.copyOf(whole, 30), unknownConstant}) {
      expectFormatError("lifecycle.BrokenTarget", bytes);
      expectFormatError(null, bytes);
    }
    // Such an interface cannot have a static method, but the hook sees it before the JVM says so.
    expectFormatError(null, assemble("OldInterface", 51, INTERFACE, FIXED_CONSTANTS));
  }

  private static int countedIn(Class<?> type) {
    return counted(() -> callWork(type));
  }

  private static void expectFormatError(String name, byte[] bytes) {
    try {
      define(name, bytes);
    } catch (ClassFormatError expected) {
      return;
    }
    throw new AssertionError("accepted " + Arrays.toString(bytes));
  }

  /** The class lifecycle.[name]Target with an empty {@code public static void work()}. */
  private static byte[] assemble(String name, int version, int flags, int poolCount) throws IOException {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    DataOutputStream out = new DataOutputStream(bytes);
    out.writeInt(0xCAFEBABE);
    writeShorts(out, 0, version, poolCount);
    for (String text : new String[] {"lifecycle/" + name + "Target", "java/lang/Object", "work", "()V", "Code"}) {
      out.write(1);
      out.writeUTF(text);
    }
    out.write(new byte[] {7, 0, 1, 7, 0, 2}); // the classes #6 and #7
    for (int i = FIXED_CONSTANTS; i < poolCount; i++) {
      out.write(3);
      out.writeInt(i);
    }
    writeShorts(out, flags, 6, 7, 0, 0, 1); // no interfaces, no fields, one method
    writeShorts(out, 9, 3, 4, 1, 5, 0, 13, 0, 0, 0, 1); // up to the length of its code
    out.write(0xB1);
    writeShorts(out, 0, 0, 0);
    return bytes.toByteArray();
  }

  private static void writeShorts(DataOutputStream out, int... values) throws IOException {
    for (int value : values) {
      out.writeShort(value);
    }
  }
}
