package instrumented;

import java.util.zip.CRC32;

/** Calls a native method for which the JVM has an intrinsic, and loads a class with ordinary ones. */
public final class Checksum {
  static final Object LOADED = new Natives();

  public static int run(int number) {
    CRC32 checksum = new CRC32();
    checksum.update("123456789".getBytes());
    return checksum.getValue() == 0xCBF43926L ? number : -1;
  }
}
