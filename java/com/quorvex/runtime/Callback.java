package com.quorvex.runtime;

import java.lang.reflect.Field;
import sun.misc.Unsafe;

/**
 * The door from Java into the agent's library.
 *
 * <p>The library initialises this class in order to bind its natives, so the initialiser runs while none of them can be
 * called yet and before the JDK has finished starting. It must stay trivial.
 */
public final class Callback {
  // The two tokens that are not the address of a thread's record. An address can be negative.
  static final long ADAPTIVE_TRACING_SHOULD_INVOKE_EXIT_CALLBACK = 0;
  static final long ADAPTIVE_TRACING_SHOULD_SKIP_EXIT_CALLBACK = 1;
  /** The library reports no exclusion of a method with this id or a higher one. */
  static final int ADAPTIVE_TRACING_CACHE_CAPACITY = 8000000;

  // The layout of the library's counters: each has 4 or 8 replicas, a block of 8-byte counters apart.
  static final int FACTOR_4 = 4;
  static final int FACTOR_8 = 8;
  static final int COUNTERS_PER_BLOCK_POW = 12;
  static final int COUNTERS_PER_BLOCK = 1 << COUNTERS_PER_BLOCK_POW;
  static final int COUNTERS_PER_BLOCK_SHIFT = COUNTERS_PER_BLOCK_POW + 3;

  private static final int TAO_SLOTS = 256;

  // Written before the library switches to a variant that reads them, and that switch stops every thread.
  private static Unsafe ourUnsafe;
  private static long ourLongArrayBase;
  /** A bit for each method id. It spares the calls of an excluded method the way into the library. */
  private static int[] ourAdaptiveTracingExcludedMethods = {};
  /** The slots add up to the total of allocated objects that were counted. */
  private static final long[] ourTAO = new long[TAO_SLOTS];

  private Callback() {}

  // State, settings, clocks and the process.

  public static native long getStatus();
  public static native long getCapabilities();
  public static native int getTelemetryPeriodMs();
  public static native int getAllocationRecordingSettingsRecordEach();
  public static native int getAllocationRecordingSettingsSizeLimit();
  public static native int getPhase();
  public static native boolean isIBM();
  public static native void registerProcessExitListener(long handle, int pid);
  public static native int[] getExitedProcesses();
  public static native int getProcessID(long handle);
  public static native long getNativeAllocationCounterResult();
  public static native long getTotalCreatedObjectSize();
  public static native boolean shouldSkipThread();
  public static native long getUptimeMs();
  public static native void correctUptimeMs(long referenceMs);
  public static native long getTimeNsForTracing();
  public static native long getProcessCpuTimeNs(boolean systemOnly);
  public static native long getProcessMemoryUsage();
  public static native long getProcessPhysicalMemoryUsage();
  public static native int[] getFrozenThreadsImpl(long thresholdMs);
  public static native String getDatabaseStatistics();

  // Reflection that loads no classes and runs no access checks. A null object means static access.

  public static native long getFieldId(Class<?> type, String name, String signature, boolean isStatic);
  public static native long getMethodID(Class<?> type, String name, String signature, boolean isStatic);
  public static native Object getFieldObjectValue(Class<?> type, Object object, long fieldId);
  public static native long getFieldLongValue(Class<?> type, Object object, long fieldId);
  public static native int getFieldIntValue(Class<?> type, Object object, long fieldId);
  public static native void setFieldObjectValue(Class<?> type, Object object, long fieldId, Object value);
  public static native Object callObjectMethod0(Class<?> type, Object object, long methodId);
  public static native Object callObjectMethod1(Class<?> type, Object object, long methodId, Object argument);
  public static native Class<?> findLoadedClass(String name);

  // Services of the JVM.

  public static native boolean forceGarbageCollectionJVMTI();
  public static native void onUncaughtException();
  public static native void throwException(Class<?> type);

  // The log and the console.

  public static native void messageToLogFile(String text);
  public static native void messageToStdout(String text);
  public static native void messageToStderr(String text);
  public static native void message(String category, String text);

  // Snapshots and table streams.

  public static native String captureSnapshot(String path, int progressSocket, long flags);
  public static native void addSnapshotInfo(String path, long flags);
  public static native boolean findSnapshot(String path);
  public static native void writeTables(int socket, int tableSet, int[] sinceStamps);

  // CPU profiling.

  public static native String startCpuProfiling(long mode, String settings);
  public static native void stopCpuProfiling(boolean logIt);
  public static native void clearCpuData();
  public static native void retransformClassesLoadedBeforeAgentAttached();

  // Allocation, monitor and exception recording, and telemetry.

  public static native String startAllocationRecording(int recordEach, int sizeLimit, long mode);
  public static native void stopAllocationRecording();
  public static native void clearAllocationData();
  public static native String startMonitorProfiling();
  public static native void stopMonitorProfiling();
  public static native void clearMonitorData();
  public static native void enableExceptionTelemetry();
  public static native void disableExceptionTelemetry();
  public static native void clearExceptions();
  public static native void enableStackTelemetry();
  public static native void disableStackTelemetry();
  public static native void storeTelemetryRecord(int[] constants, int[] values, int[] keys, int[] keyValues);

  // Event tables, strings, properties and generations.

  public static native int createEventTable(String probeClass, String description);
  public static native String getEventTableDescription(int table);
  public static native String getTopEventTableNames();
  public static native void setMinimumRecordedLastingEventTime(int table, int milliseconds);
  public static native int createEventTableRow(int table);
  public static native void closeEventTableRow(int table, int row, boolean withoutEndTime, String exception);
  public static native void deleteEventTableRow(int table, int row);
  public static native void setEventTableInt32Column(int table, int row, int column, int value);
  public static native void setEventTableLongColumn(int table, int row, int column, long value);
  public static native void setEventTableStringColumn(int table, int row, int column, String value);
  public static native void messageToTable(String category, String message, String detail);
  public static native void clearEventTables(String names);
  public static native int getStrID(String text);
  public static native int setProperty(String name, String value);
  public static native int findPropertyRecordIndex(int nameId);
  public static native void setPropertyByRecordIndex(int index, int value);
  public static native void advanceGeneration(String description);

  // Probes.

  public static native void addProbePath(String path);
  public static native String registerProbesByName(String[] names);
  public static native String registerProbesByBytecode(byte[][] classes, boolean define, boolean skipRetransform);
  public static native void unregisterProbes(String[] names);
  public static native String setProbeActivityModes(String[] names, int[] modes);
  public static native String[] getProbes(int mode);
  public static native boolean isProbeOn(String name);
  public static native String validateMethodPattern(String pattern);
  public static native byte[] patchTemplateClass(String[] macrosAndValues);

  // Maps from objects to event rows.

  public static native long createObjectMap();
  public static native void deleteObjectMap(long map);
  public static native int objectMapGet(long map, Object object);
  public static native int objectMapPut(long map, Object object, int row, boolean conditional, int expectedRow);
  public static native long objectGetID(Object object);
  public static native boolean isLiveObjectID(long id);

  // Discovery and dispatch.

  public static native int[] getFreePorts(int firstPort, int lastPort);
  public static native void createMarker(int port, int flags);
  public static native long dispatchLong(String key);
  public static native Object dispatchNullable(String key, String[] arguments);

  // The ends of the variants below.

  public static native long zfxMethodEntry0(int method);
  public static native void zfxMethodExit0(int method, long token);
  public static native void zfxMethodLine0(int line);
  public static native int zfxInit0(Object object, int allocLocal, int classId, short line);

  // What instrumented code calls. These are the bodies for when no mode is active, which the JIT compiler makes vanish.
  // When a mode starts or stops, the library redefines this class with the fitting variants copied over them.

  /** Answers the token that the invocation passes to the next two methods. */
  public static long zfxMethodEntry(int method, long counter) {
    return ADAPTIVE_TRACING_SHOULD_INVOKE_EXIT_CALLBACK;
  }

  public static void zfxMethodExit(int method, long token) {}

  public static void zfxMethodLine(int line, long token) {}

  /** Answers the {@code allocLocal} that the invocation passes with its next object. */
  public static int zfxInit(Object object, int allocLocal, int classId, short line, long counter) {
    return 0;
  }

  // The variants, which the library finds by name. Any JDK method with bytecode may be instrumented and would call
  // back, so they call only native methods and Unsafe.

  private static long methodEntry_NA(int method, long counter) {
    return zfxMethodEntry0(method);
  }

  private static long methodEntry_A(int method, long counter) {
    return isAdaptiveFiltered(method) ? ADAPTIVE_TRACING_SHOULD_SKIP_EXIT_CALLBACK : zfxMethodEntry0(method);
  }

  private static long methodEntry_CF4(int method, long counter) {
    increment(counter, threadHash() & (FACTOR_4 - 1));
    return ADAPTIVE_TRACING_SHOULD_INVOKE_EXIT_CALLBACK;
  }

  private static long methodEntry_CF8(int method, long counter) {
    increment(counter, threadHash() & (FACTOR_8 - 1));
    return ADAPTIVE_TRACING_SHOULD_INVOKE_EXIT_CALLBACK;
  }

  private static void methodExit_NA(int method, long token) {
    zfxMethodExit0(method, token);
  }

  private static void methodExit_A(int method, long token) {
    if (token != ADAPTIVE_TRACING_SHOULD_SKIP_EXIT_CALLBACK) {
      zfxMethodExit0(method, token);
    }
  }

  private static void methodLine(int line, long token) {
    if (token == ADAPTIVE_TRACING_SHOULD_INVOKE_EXIT_CALLBACK) {
      zfxMethodLine0(line);
    } else if (token != ADAPTIVE_TRACING_SHOULD_SKIP_EXIT_CALLBACK) {
      ourUnsafe.putInt(token, line);
    }
  }

  private static int init_A(Object object, int allocLocal, int classId, short line, long counter) {
    return zfxInit0(object, allocLocal, classId, line);
  }

  private static int init_CF4(Object object, int allocLocal, int classId, short line, long counter) {
    int hash = threadHash();
    incTAO(hash);
    increment(counter, hash & (FACTOR_4 - 1));
    return 0;
  }

  private static int init_CF8(Object object, int allocLocal, int classId, short line, long counter) {
    int hash = threadHash();
    incTAO(hash);
    increment(counter, hash & (FACTOR_8 - 1));
    return 0;
  }

  /** Stands in for the thread's id, whose getter has bytecode and can be overridden. */
  private static int threadHash() {
    return System.identityHashCode(Thread.currentThread());
  }

  /** Not atomic: threads that share a replica and add to it at the same moment lose a count. */
  private static void increment(long counter, int replica) {
    long address = counter + (replica << COUNTERS_PER_BLOCK_SHIFT);
    ourUnsafe.putLong(address, ourUnsafe.getLong(address) + 1);
  }

  private static void incTAO(int hash) {
    ourUnsafe.getAndAddLong(ourTAO, ourLongArrayBase + (hash & (TAO_SLOTS - 1)) * Long.BYTES, 1);
  }

  private static boolean isAdaptiveFiltered(int method) {
    int[] words = ourAdaptiveTracingExcludedMethods;
    return method >= 0 && method >> 5 < words.length && (words[method >> 5] & 1 << method) != 0;
  }

  // For Core.

  /** A bit that is lost to another thread's write is set again, because the library reports every call that it gets. */
  static void excludeByAdaptiveTracing(int method) {
    int[] words = ourAdaptiveTracingExcludedMethods;
    if (method >= 0 && method >> 5 < words.length) {
      words[method >> 5] |= 1 << method;
    }
  }

  static void clearAdaptiveExclusions() {
    // First, so that the old exclusions are gone even if the heap has no room for the new array.
    ourAdaptiveTracingExcludedMethods = new int[0];
    ourAdaptiveTracingExcludedMethods = new int[ADAPTIVE_TRACING_CACHE_CAPACITY >> 5];
  }

  /** Fails without the module jdk.unsupported, and where the JVM forbids memory access through Unsafe. */
  static void createUnsafe() throws ReflectiveOperationException {
    if ("debug".equals(System.getProperty("sun.misc.unsafe.memory.access"))) {
      throw new UnsupportedOperationException("Unsafe would log every access, in instrumented code");
    }
    Field instance = Unsafe.class.getDeclaredField("theUnsafe");
    instance.setAccessible(true);
    Unsafe unsafe = (Unsafe) instance.get(null);
    // Since Java 24 the first access prints a warning. That runs instrumented code, so no variant may be the first.
    ourLongArrayBase = unsafe.arrayBaseOffset(long[].class);
    unsafe.getAndAddLong(ourTAO, ourLongArrayBase, 0);
    ourUnsafe = unsafe;
  }
}
