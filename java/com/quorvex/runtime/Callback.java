package com.quorvex.runtime;

/**
 * The door from Java into the agent's library.
 *
 * <p>The library initialises this class in order to bind its natives, so the initialiser runs while none of them can be
 * called yet and before the JDK has finished starting. It must stay trivial.
 */
public final class Callback {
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

  // Reached from instrumented code.

  public static native long zfxMethodEntry0(int method);
  public static native void zfxMethodExit0(int method, long token);
  public static native void zfxMethodLine0(int line);
  public static native int zfxInit0(Object object, int allocLocal, int classId, short line);
}
