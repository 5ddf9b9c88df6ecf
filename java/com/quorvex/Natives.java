package com.quorvex;

/**
 * The natives of the analysis side, which is a process of its own and needs no agent. The library is looked up in
 * {@code java.library.path}.
 *
 * <p>A <i>storage</i> holds the objects 1 to n of one heap snapshot; 0 stands for no object. One thread at a time may
 * use it. In a <i>bit set</i>, object i is bit {@code i & 31} of word {@code i >> 5}; it has at least n / 32 + 1 words.
 *
 * <p>A bad argument gives a RuntimeException that refers to the agent log, and a lack of native memory one with the
 * message "db::oome". docs/analysis.md has an example.
 */
public final class Natives {
  static {
    // In a profiled JVM the agent has put this class on the boot class path, and the natives are found in the agent.
    if (Natives.class.getClassLoader() != null) {
      System.loadLibrary("mirevantor");
    }
  }

  private Natives() {}

  // ---- Running agents, from the table of markers. It is out of reach if it cannot be attached or stays locked.

  /**
   * The triples (pid, port, flags) of the live agents whose flags share a bit with the mask; null if the table is out
   * of reach. The flags are 0x1 always, and 0x8 if attached or 0x10 if loaded at the start. Port 0 stands for none.
   */
  public static native int[] fillMarked(int mask);

  /** At most 47 bytes of the name; empty without a marker. The process may have ended since. */
  public static native String getSessionNameFromMarker(int pid);

  /** The first port of the inclusive range that no agent has claimed, or -1. Another program may be using it. */
  public static native int getFreePort(int from, int to);

  // ---- Processes. A text that cannot be had is empty, unless another default is named.

  public static native int getPid();

  public static native boolean isLivePid(int pid);

  /** One parameter a line, the launcher first. */
  public static native String getCommandLineByPid(int pid);

  /**
   * The name that an agent would give the session by default; "unknown" without a command line, or where it names an
   * argument file that the process's owner could not read now.
   */
  public static native String getSessionNameByCommandLine(int pid);

  /** The executable or, where that is hidden, the first parameter. */
  public static native String getProcessPathByPid(int pid);

  /**
   * 32 or 64. Otherwise -1 if the process has no path, -2 if that cannot be opened, -3 if it is no ELF file, and -4 if
   * it has an unknown ELF class.
   */
  public static native int getProcessType(int pid);

  /** The user's name, or null. */
  public static native String getProcessOwner(int pid);

  /** -1 on failure. */
  public static native long getOtherProcessCpuTimeNs(int pid);

  // ---- The machine

  public static native boolean is64BitMachine();

  /** In bytes. */
  public static native long getSystemPhysicalMemorySize();

  public static native String getHostName();

  /** That of the library: "linux-x86-64" or "linux-x86-32". */
  public static native String getPlatform();

  /** The default directory for temporary files, with its last slash. */
  public static native String getDefaultTaDir();

  /** A monotonic clock without a fixed origin. */
  public static native long getTimeNsForTracing();

  // ---- For tools

  /** Empty until something has been logged. */
  public static native String getLogFilePath();

  public static native void messageToLogFile(String text);

  /** The first fault of the agent's option text; empty if there is none. */
  public static native String validateStartupOptions(String options);

  /** The fault of a probe's method pattern; null if there is none. */
  public static native String validateMethodPattern(String pattern);

  /** In the pattern, '*' stands for any run of characters. */
  public static native boolean matches(String pattern, String text);

  /**
   * What the agent would make of the class if it were loaded now; null if it would stay as it is. The name is the
   * internal one ("java/lang/String"). This is the one native here that needs an agent in its JVM.
   */
  public static native byte[] retransformClass(String className, byte[] classBytes);

  // ---- For other platforms. On Linux these answer 0, false or an empty array, and change nothing.

  public static native int getProcessID();

  public static native int[] getSpecialJavaPids();

  public static native void createMutex();

  public static native boolean isAdministrator();

  public static native int runAsAdministratorImpl();

  // ---- The Windows registry. On Linux these answer null or 0, and change nothing.

  public static native String getWinRegStringValue(String key, String name);

  public static native int getWinRegIntValue(String key, String name);

  public static native int createWinRegKey(String key);

  public static native void deleteWinRegValue(String key, String name);

  public static native void setWinRegStringValue(String key, String name, String value);

  public static native void setWinRegIntValue(String key, String name, int value);

  // ---- The storage

  /** Answers the handle of a new storage. A count above 268,435,454 gives an exception "tmo::count". */
  public static native long createStorage(int objectCount);

  /** The handle must not be used afterwards. Ignores 0. */
  public static native void deleteStorage(long storage);

  /** How many array lengths, generations and depths were too large for their compact tables. */
  public static native String getStorageStatisticsImpl(long storage);

  // ---- Single values. What was never set reads as 0, unless another default is named.

  public static native int getRefCountImpl(long storage, int object);

  /** 0 for an empty slot, and for an index outside the object's slots. */
  public static native int getRefImpl(long storage, int object, int index);

  public static native void setRefImpl(long storage, int object, int target, int index);

  /** Replaces the object's references with empty slots. */
  public static native void setNewRefCount(long storage, int object, int count);

  public static native void setAllocatorImpl(long storage, int object, int frame, int trn, long timestampMs);

  public static native int getAllocatorFrameImpl(long storage, int object);

  /** The running number of the allocating thread, or -1. */
  public static native int getAllocatorTrnImpl(long storage, int object);

  public static native long getAllocatorTimestampMs(long storage, int object);

  public static native int getGenerationImpl(long storage, int object);

  public static native long getPrimitiveDataPositionImpl(long storage, int object);

  public static native long getOIDImpl(long storage, int object);

  public static native int getCRC32(long storage, int object);

  /** -1 by default. */
  public static native int getArrayLengthImpl(long storage, int object);

  /** -1 until {@link #calculateDepthToGcRoot} has reached the object. */
  public static native int getDepthToGcRootImpl(long storage, int object);

  /** The immediate dominator from {@link #computeDominatorsImpl}; 0 if no single object dominates this one. */
  public static native int getDominatorImpl(long storage, int object);

  // ---- Bulk loading, from the first count items of parallel arrays. After a failure the earlier items stay stored.

  /**
   * An item whose {@code from} is 0 gives the object {@code to} as many empty slots as {@code index} says. Any other
   * item stores {@code to} in slot {@code index} of {@code from}; if there is no such slot, it is logged and skipped.
   */
  public static native void setRefs(long storage, int[] from, int[] to, int[] index, int count);

  public static native void setPrimitiveDataPositions(long storage, int[] objects, long[] positions, int count);

  public static native void setOIDs(long storage, int[] objects, long[] ids, int count);

  public static native void setGenerations(long storage, int[] objects, int[] generations, int count);

  public static native void setCRC32(long storage, int[] objects, int[] crc32s, int count);

  public static native void setArrayLengths(long storage, int[] objects, int[] lengths, int count);

  /** Fills the array with little-endian values. If the file is too short, pads with zeros and then throws. */
  public static native void readLongArrayFromFile(String path, long[] values);

  // ---- Reachability. A bit that is set before the call is a barrier: that object is not entered.

  /** Marks in the bit set {@code visited} what the listed objects reach, themselves included. */
  public static native void f(long storage, int[] starts, int[] visited);

  /**
   * Marks what the objects of the bit set {@code from} reach. It does not follow slot {@code skipSlot} of
   * {@code skipObject} nor, for each (value, slot) in {@code pairs}, that slot of objects whose slot 0 holds the value.
   */
  public static native void fStrong(long storage, int[] from, int[] visited, int[] pairs, int skipObject, int skipSlot);

  /**
   * Makes {@code result} the retained set of the bit set {@code x}: its objects, and every object that the starts do
   * not reach without passing through them. That includes garbage, bit 0 and the bits past the last object.
   */
  public static native void f0m(long storage, int[] x, int[] starts, int[] result);

  /** As {@link #f0m}, for the objects listed from {@code fromIndex} up to, and without, {@code toIndex}. */
  public static native void f0o(long storage, int[] objects, int fromIndex, int toIndex, int[] starts, int[] result);

  /** Stores each reachable object's distance from the nearest root. Other objects keep the depth that they had. */
  public static native void calculateDepthToGcRoot(long storage, int[] roots);

  // ---- Dominators

  /**
   * Stores the immediate dominators of the objects in the bit set {@code included}, which must be what the roots reach.
   * They are read from {@code existingPath} if possible. Otherwise the graph is written to {@code inputPath}, and
   * {@code runnable}, any object with a method {@code void run()}, must turn it into {@code outputPath},
   * usually through {@link #dc}.
   */
  public static native void computeDominatorsImpl(String inputPath, String outputPath, String existingPath,
      Object runnable, long storage, int[] roots, int[] included);

  /**
   * Computes the dominators of a graph file, by "snca" or, with files in {@code tmpDir}, by "low_mem". Needs no
   * storage, so it can run in another process. Never throws: answers 0, or a failure code that docs/analysis.md lists.
   */
  public static native int dc(String inputPath, String outputPath, String algorithm, String tmpDir);
}
