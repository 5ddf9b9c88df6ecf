#pragma once

#include <jni.h>

// The static natives of com.quorvex.runtime.Callback, in the order of Callback.java. They are defined by theme in the
// files of this folder and bound by agent/NativeMethods.cpp. Each runs on the calling Java thread, inside a guard.
// None reads its class argument, so the agent may call them itself with a null class.

#define CALLBACK_FUNCTION(name) Java_com_quorvex_runtime_Callback_##name

// Begins the declaration or the definition of a native: CALLBACK_NATIVE(jint, getPhase)(JNIEnv* env, jclass) { ... }
#define CALLBACK_NATIVE(result, name) extern "C" JNIEXPORT result JNICALL CALLBACK_FUNCTION(name)

// State, settings, clocks and the process.
CALLBACK_NATIVE(jlong, getStatus)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jlong, getCapabilities)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jint, getTelemetryPeriodMs)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jint, getAllocationRecordingSettingsRecordEach)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jint, getAllocationRecordingSettingsSizeLimit)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jint, getPhase)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jboolean, isIBM)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, registerProcessExitListener)(JNIEnv* env, jclass, jlong handle, jint pid);
CALLBACK_NATIVE(jintArray, getExitedProcesses)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jint, getProcessID)(JNIEnv* env, jclass, jlong handle);
CALLBACK_NATIVE(jlong, getNativeAllocationCounterResult)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jlong, getTotalCreatedObjectSize)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jboolean, shouldSkipThread)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jlong, getUptimeMs)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, correctUptimeMs)(JNIEnv* env, jclass, jlong referenceMs);
CALLBACK_NATIVE(jlong, getTimeNsForTracing)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jlong, getProcessCpuTimeNs)(JNIEnv* env, jclass, jboolean systemOnly);
CALLBACK_NATIVE(jlong, getProcessMemoryUsage)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jlong, getProcessPhysicalMemoryUsage)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jintArray, getFrozenThreadsImpl)(JNIEnv* env, jclass, jlong thresholdMs);
CALLBACK_NATIVE(jstring, getDatabaseStatistics)(JNIEnv* env, jclass);

// Reflection that loads no classes and runs no access checks. A null object means static access.
CALLBACK_NATIVE(jlong, getFieldId)
(JNIEnv* env, jclass, jclass type, jstring name, jstring signature, jboolean isStatic);
CALLBACK_NATIVE(jlong, getMethodID)
(JNIEnv* env, jclass, jclass type, jstring name, jstring signature, jboolean isStatic);
CALLBACK_NATIVE(jobject, getFieldObjectValue)(JNIEnv* env, jclass, jclass type, jobject object, jlong fieldId);
CALLBACK_NATIVE(jlong, getFieldLongValue)(JNIEnv* env, jclass, jclass type, jobject object, jlong fieldId);
CALLBACK_NATIVE(jint, getFieldIntValue)(JNIEnv* env, jclass, jclass type, jobject object, jlong fieldId);
CALLBACK_NATIVE(void, setFieldObjectValue)
(JNIEnv* env, jclass, jclass type, jobject object, jlong fieldId, jobject value);
CALLBACK_NATIVE(jobject, callObjectMethod0)(JNIEnv* env, jclass, jclass type, jobject object, jlong methodId);
CALLBACK_NATIVE(jobject, callObjectMethod1)
(JNIEnv* env, jclass, jclass type, jobject object, jlong methodId, jobject argument);
CALLBACK_NATIVE(jclass, findLoadedClass)(JNIEnv* env, jclass, jstring name);

// Services of the JVM.
CALLBACK_NATIVE(jboolean, forceGarbageCollectionJVMTI)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, onUncaughtException)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, throwException)(JNIEnv* env, jclass, jclass type);

// The log and the console.
CALLBACK_NATIVE(void, messageToLogFile)(JNIEnv* env, jclass, jstring text);
CALLBACK_NATIVE(void, messageToStdout)(JNIEnv* env, jclass, jstring text);
CALLBACK_NATIVE(void, messageToStderr)(JNIEnv* env, jclass, jstring text);
CALLBACK_NATIVE(void, message)(JNIEnv* env, jclass, jstring category, jstring text);

// Snapshots and table streams.
CALLBACK_NATIVE(jstring, captureSnapshot)(JNIEnv* env, jclass, jstring path, jint progressSocket, jlong flags);
CALLBACK_NATIVE(void, addSnapshotInfo)(JNIEnv* env, jclass, jstring path, jlong flags);
CALLBACK_NATIVE(jboolean, findSnapshot)(JNIEnv* env, jclass, jstring path);
CALLBACK_NATIVE(void, writeTables)(JNIEnv* env, jclass, jint socket, jint tableSet, jintArray sinceStamps);

// CPU profiling.
CALLBACK_NATIVE(jstring, startCpuProfiling)(JNIEnv* env, jclass, jlong mode, jstring settings);
CALLBACK_NATIVE(void, stopCpuProfiling)(JNIEnv* env, jclass, jboolean logIt);
CALLBACK_NATIVE(void, clearCpuData)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, retransformClassesLoadedBeforeAgentAttached)(JNIEnv* env, jclass);

// Allocation, monitor and exception recording, and telemetry.
CALLBACK_NATIVE(jstring, startAllocationRecording)(JNIEnv* env, jclass, jint recordEach, jint sizeLimit, jlong mode);
CALLBACK_NATIVE(void, stopAllocationRecording)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, clearAllocationData)(JNIEnv* env, jclass);
CALLBACK_NATIVE(jstring, startMonitorProfiling)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, stopMonitorProfiling)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, clearMonitorData)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, enableExceptionTelemetry)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, disableExceptionTelemetry)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, clearExceptions)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, enableStackTelemetry)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, disableStackTelemetry)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, storeTelemetryRecord)
(JNIEnv* env, jclass, jintArray constants, jintArray values, jintArray keys, jintArray keyValues);

// Event tables, strings, properties and generations.
CALLBACK_NATIVE(jint, createEventTable)(JNIEnv* env, jclass, jstring probeClass, jstring description);
CALLBACK_NATIVE(jstring, getEventTableDescription)(JNIEnv* env, jclass, jint table);
CALLBACK_NATIVE(jstring, getTopEventTableNames)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, setMinimumRecordedLastingEventTime)(JNIEnv* env, jclass, jint table, jint milliseconds);
CALLBACK_NATIVE(jint, createEventTableRow)(JNIEnv* env, jclass, jint table);
CALLBACK_NATIVE(void, closeEventTableRow)
(JNIEnv* env, jclass, jint table, jint row, jboolean withoutEndTime, jstring exception);
CALLBACK_NATIVE(void, deleteEventTableRow)(JNIEnv* env, jclass, jint table, jint row);
CALLBACK_NATIVE(void, setEventTableInt32Column)(JNIEnv* env, jclass, jint table, jint row, jint column, jint value);
CALLBACK_NATIVE(void, setEventTableLongColumn)(JNIEnv* env, jclass, jint table, jint row, jint column, jlong value);
CALLBACK_NATIVE(void, setEventTableStringColumn)(JNIEnv* env, jclass, jint table, jint row, jint column, jstring value);
CALLBACK_NATIVE(void, messageToTable)(JNIEnv* env, jclass, jstring category, jstring message, jstring detail);
CALLBACK_NATIVE(void, clearEventTables)(JNIEnv* env, jclass, jstring names);
CALLBACK_NATIVE(jint, getStrID)(JNIEnv* env, jclass, jstring text);
CALLBACK_NATIVE(jint, setProperty)(JNIEnv* env, jclass, jstring name, jstring value);
CALLBACK_NATIVE(jint, findPropertyRecordIndex)(JNIEnv* env, jclass, jint nameId);
CALLBACK_NATIVE(void, setPropertyByRecordIndex)(JNIEnv* env, jclass, jint index, jint value);
CALLBACK_NATIVE(void, advanceGeneration)(JNIEnv* env, jclass, jstring description);

// Probes.
CALLBACK_NATIVE(void, addProbePath)(JNIEnv* env, jclass, jstring path);
CALLBACK_NATIVE(jstring, registerProbesByName)(JNIEnv* env, jclass, jobjectArray names);
CALLBACK_NATIVE(jstring, registerProbesByBytecode)
(JNIEnv* env, jclass, jobjectArray classes, jboolean define, jboolean skipRetransform);
CALLBACK_NATIVE(void, unregisterProbes)(JNIEnv* env, jclass, jobjectArray names);
CALLBACK_NATIVE(jstring, setProbeActivityModes)(JNIEnv* env, jclass, jobjectArray names, jintArray modes);
CALLBACK_NATIVE(jobjectArray, getProbes)(JNIEnv* env, jclass, jint mode);
CALLBACK_NATIVE(jboolean, isProbeOn)(JNIEnv* env, jclass, jstring name);
CALLBACK_NATIVE(jstring, validateMethodPattern)(JNIEnv* env, jclass, jstring pattern);
CALLBACK_NATIVE(jbyteArray, patchTemplateClass)(JNIEnv* env, jclass, jobjectArray macrosAndValues);

// Maps from objects to event rows.
CALLBACK_NATIVE(jlong, createObjectMap)(JNIEnv* env, jclass);
CALLBACK_NATIVE(void, deleteObjectMap)(JNIEnv* env, jclass, jlong map);
CALLBACK_NATIVE(jint, objectMapGet)(JNIEnv* env, jclass, jlong map, jobject object);
CALLBACK_NATIVE(jint, objectMapPut)
(JNIEnv* env, jclass, jlong map, jobject object, jint row, jboolean conditional, jint expectedRow);
CALLBACK_NATIVE(jlong, objectGetID)(JNIEnv* env, jclass, jobject object);
CALLBACK_NATIVE(jboolean, isLiveObjectID)(JNIEnv* env, jclass, jlong id);

// Discovery and dispatch.
CALLBACK_NATIVE(jintArray, getFreePorts)(JNIEnv* env, jclass, jint firstPort, jint lastPort);
CALLBACK_NATIVE(void, createMarker)(JNIEnv* env, jclass, jint port, jint flags);
CALLBACK_NATIVE(jlong, dispatchLong)(JNIEnv* env, jclass, jstring key);
CALLBACK_NATIVE(jobject, dispatchNullable)(JNIEnv* env, jclass, jstring key, jobjectArray arguments);

// Reached from instrumented code.
CALLBACK_NATIVE(jlong, zfxMethodEntry0)(JNIEnv* env, jclass, jint method);
CALLBACK_NATIVE(void, zfxMethodExit0)(JNIEnv* env, jclass, jint method, jlong token);
CALLBACK_NATIVE(void, zfxMethodLine0)(JNIEnv* env, jclass, jint line);
CALLBACK_NATIVE(jint, zfxInit0)(JNIEnv* env, jclass, jobject object, jint allocLocal, jint classId, jshort line);
