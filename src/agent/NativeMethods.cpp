#include "agent/NativeMethods.h"

#include <iterator>

#include "bridge/CallbackNatives.h"
#include "platform/JNIUtils.h"

// Each native once: name, then JNI signature.
#define CALLBACK_NATIVES(X)                                                                          \
  X(addProbePath, "(Ljava/lang/String;)V")                                                           \
  X(addSnapshotInfo, "(Ljava/lang/String;J)V")                                                       \
  X(advanceGeneration, "(Ljava/lang/String;)V")                                                      \
  X(callObjectMethod0, "(Ljava/lang/Class;Ljava/lang/Object;J)Ljava/lang/Object;")                   \
  X(callObjectMethod1, "(Ljava/lang/Class;Ljava/lang/Object;JLjava/lang/Object;)Ljava/lang/Object;") \
  X(captureSnapshot, "(Ljava/lang/String;IJ)Ljava/lang/String;")                                     \
  X(clearAllocationData, "()V")                                                                      \
  X(clearCpuData, "()V")                                                                             \
  X(clearEventTables, "(Ljava/lang/String;)V")                                                       \
  X(clearExceptions, "()V")                                                                          \
  X(clearMonitorData, "()V")                                                                         \
  X(closeEventTableRow, "(IIZLjava/lang/String;)V")                                                  \
  X(correctUptimeMs, "(J)V")                                                                         \
  X(createEventTable, "(Ljava/lang/String;Ljava/lang/String;)I")                                     \
  X(createEventTableRow, "(I)I")                                                                     \
  X(createMarker, "(II)V")                                                                           \
  X(createObjectMap, "()J")                                                                          \
  X(deleteEventTableRow, "(II)V")                                                                    \
  X(deleteObjectMap, "(J)V")                                                                         \
  X(disableExceptionTelemetry, "()V")                                                                \
  X(disableStackTelemetry, "()V")                                                                    \
  X(dispatchLong, "(Ljava/lang/String;)J")                                                           \
  X(dispatchNullable, "(Ljava/lang/String;[Ljava/lang/String;)Ljava/lang/Object;")                   \
  X(enableExceptionTelemetry, "()V")                                                                 \
  X(enableStackTelemetry, "()V")                                                                     \
  X(findLoadedClass, "(Ljava/lang/String;)Ljava/lang/Class;")                                        \
  X(findPropertyRecordIndex, "(I)I")                                                                 \
  X(findSnapshot, "(Ljava/lang/String;)Z")                                                           \
  X(forceGarbageCollectionJVMTI, "()Z")                                                              \
  X(getAllocationRecordingSettingsRecordEach, "()I")                                                 \
  X(getAllocationRecordingSettingsSizeLimit, "()I")                                                  \
  X(getCapabilities, "()J")                                                                          \
  X(getDatabaseStatistics, "()Ljava/lang/String;")                                                   \
  X(getEventTableDescription, "(I)Ljava/lang/String;")                                               \
  X(getExitedProcesses, "()[I")                                                                      \
  X(getFieldId, "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Z)J")                         \
  X(getFieldIntValue, "(Ljava/lang/Class;Ljava/lang/Object;J)I")                                     \
  X(getFieldLongValue, "(Ljava/lang/Class;Ljava/lang/Object;J)J")                                    \
  X(getFieldObjectValue, "(Ljava/lang/Class;Ljava/lang/Object;J)Ljava/lang/Object;")                 \
  X(getFreePorts, "(II)[I")                                                                          \
  X(getFrozenThreadsImpl, "(J)[I")                                                                   \
  X(getMethodID, "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Z)J")                        \
  X(getNativeAllocationCounterResult, "()J")                                                         \
  X(getPhase, "()I")                                                                                 \
  X(getProbes, "(I)[Ljava/lang/String;")                                                             \
  X(getProcessCpuTimeNs, "(Z)J")                                                                     \
  X(getProcessID, "(J)I")                                                                            \
  X(getProcessMemoryUsage, "()J")                                                                    \
  X(getProcessPhysicalMemoryUsage, "()J")                                                            \
  X(getStatus, "()J")                                                                                \
  X(getStrID, "(Ljava/lang/String;)I")                                                               \
  X(getTelemetryPeriodMs, "()I")                                                                     \
  X(getTimeNsForTracing, "()J")                                                                      \
  X(getTopEventTableNames, "()Ljava/lang/String;")                                                   \
  X(getTotalCreatedObjectSize, "()J")                                                                \
  X(getUptimeMs, "()J")                                                                              \
  X(isIBM, "()Z")                                                                                    \
  X(isLiveObjectID, "(J)Z")                                                                          \
  X(isProbeOn, "(Ljava/lang/String;)Z")                                                              \
  X(message, "(Ljava/lang/String;Ljava/lang/String;)V")                                              \
  X(messageToLogFile, "(Ljava/lang/String;)V")                                                       \
  X(messageToStderr, "(Ljava/lang/String;)V")                                                        \
  X(messageToStdout, "(Ljava/lang/String;)V")                                                        \
  X(messageToTable, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V")                     \
  X(objectGetID, "(Ljava/lang/Object;)J")                                                            \
  X(objectMapGet, "(JLjava/lang/Object;)I")                                                          \
  X(objectMapPut, "(JLjava/lang/Object;IZI)I")                                                       \
  X(onUncaughtException, "()V")                                                                      \
  X(patchTemplateClass, "([Ljava/lang/String;)[B")                                                   \
  X(registerProbesByBytecode, "([[BZZ)Ljava/lang/String;")                                           \
  X(registerProbesByName, "([Ljava/lang/String;)Ljava/lang/String;")                                 \
  X(registerProcessExitListener, "(JI)V")                                                            \
  X(retransformClassesLoadedBeforeAgentAttached, "()V")                                              \
  X(setEventTableInt32Column, "(IIII)V")                                                             \
  X(setEventTableLongColumn, "(IIIJ)V")                                                              \
  X(setEventTableStringColumn, "(IIILjava/lang/String;)V")                                           \
  X(setFieldObjectValue, "(Ljava/lang/Class;Ljava/lang/Object;JLjava/lang/Object;)V")                \
  X(setMinimumRecordedLastingEventTime, "(II)V")                                                     \
  X(setProbeActivityModes, "([Ljava/lang/String;[I)Ljava/lang/String;")                              \
  X(setProperty, "(Ljava/lang/String;Ljava/lang/String;)I")                                          \
  X(setPropertyByRecordIndex, "(II)V")                                                               \
  X(shouldSkipThread, "()Z")                                                                         \
  X(startAllocationRecording, "(IIJ)Ljava/lang/String;")                                             \
  X(startCpuProfiling, "(JLjava/lang/String;)Ljava/lang/String;")                                    \
  X(startMonitorProfiling, "()Ljava/lang/String;")                                                   \
  X(stopAllocationRecording, "()V")                                                                  \
  X(stopCpuProfiling, "(Z)V")                                                                        \
  X(stopMonitorProfiling, "()V")                                                                     \
  X(storeTelemetryRecord, "([I[I[I[I)V")                                                             \
  X(throwException, "(Ljava/lang/Class;)V")                                                          \
  X(unregisterProbes, "([Ljava/lang/String;)V")                                                      \
  X(validateMethodPattern, "(Ljava/lang/String;)Ljava/lang/String;")                                 \
  X(writeTables, "(II[I)V")                                                                          \
  X(zfxInit0, "(Ljava/lang/Object;IIS)I")                                                            \
  X(zfxMethodEntry0, "(I)J")                                                                         \
  X(zfxMethodExit0, "(IJ)V")                                                                         \
  X(zfxMethodLine0, "(I)V")

namespace {

// Has the signature of a native, and throws in its place.
template <auto NATIVE>
struct Refusal;

template <typename Result, typename... Parameters, Result (*NATIVE)(JNIEnv*, jclass, Parameters...)>
struct Refusal<NATIVE> {
  static Result JNICALL refuse(JNIEnv* env, jclass, Parameters...) {
    throwRuntimeException(env, "the profiler agent failed to attach; see its log");
    return Result();
  }
};

}  // namespace

#define ENTRY(name, signature, function) \
  {const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(function)},
#define BOUND(name, signature) ENTRY(name, signature, CALLBACK_FUNCTION(name))
#define REFUSING(name, signature) ENTRY(name, signature, &Refusal<CALLBACK_FUNCTION(name)>::refuse)

const JNINativeMethod ourAgentNativeMethods[] = {CALLBACK_NATIVES(BOUND)};
const JNINativeMethod ourRefusingNativeMethods[] = {CALLBACK_NATIVES(REFUSING)};

const jint ourAgentNativeMethodCount = std::size(ourAgentNativeMethods);
