package discovery;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;

/** The table of markers as bytes. Only for a JVM in an IPC namespace of its own. */
final class RawTable {
  static final int KEY = 0x42341490;
  static final int MUTEX_BASE_KEY = 0x42341491;
  static final int SLOTS = 17929;

  static {
    System.loadLibrary("SharedSegments");
  }

  private final ByteBuffer myBytes = attach(KEY, 1075740, 0666).order(ByteOrder.LITTLE_ENDIAN);
  // The mutex is this user's own.
  private final ByteBuffer myMutex = attach(keyOfThisUser(MUTEX_BASE_KEY), 4, 0600).order(ByteOrder.LITTLE_ENDIAN);

  static native ByteBuffer attach(int key, int size, int mode);

  static native int keyOfThisUser(int base);

  static native void remove(int key);

  void put(int slot, int pid, int port, int flags, String name) {
    myBytes.putInt(60 * slot, port).putInt(60 * slot + 4, flags).putInt(60 * slot + 56, pid);
    myBytes.put(60 * slot + 8, name.getBytes(StandardCharsets.US_ASCII));
  }

  void fill(int pid) {
    for (int slot = 0; slot < SLOTS; slot++) {
      put(slot, pid, 0, 0, "\0");
    }
  }

  /** Pid, port and flags. */
  int[] get(int slot) {
    return new int[] {myBytes.getInt(60 * slot + 56), myBytes.getInt(60 * slot), myBytes.getInt(60 * slot + 4)};
  }

  int mutexOwner() {
    return myMutex.getInt(0);
  }

  void setMutexOwner(int pid) {
    myMutex.putInt(0, pid);
  }
}
