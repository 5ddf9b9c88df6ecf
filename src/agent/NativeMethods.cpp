#include "agent/NativeMethods.h"

#include <iterator>

#include "bridge/CallbackNatives.h"

#define NATIVE(name, signature) \
  { const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(CALLBACK_FUNCTION(name)) }

const JNINativeMethod ourAgentNativeMethods[] = {
    NATIVE(addSnapshotInfo, "(Ljava/lang/String;J)V"),
    NATIVE(callObjectMethod0, "(Ljava/lang/Class;Ljava/lang/Object;J)Ljava/lang/Object;"),
    NATIVE(callObjectMethod1, "(Ljava/lang/Class;Ljava/lang/Object;JLjava/lang/Object;)Ljava/lang/Object;"),
    NATIVE(captureSnapshot, "(Ljava/lang/String;IJ)Ljava/lang/String;"),
    NATIVE(clearCpuData, "()V"),
    NATIVE(correctUptimeMs, "(J)V"),
    NATIVE(findLoadedClass, "(Ljava/lang/String;)Ljava/lang/Class;"),
    NATIVE(findSnapshot, "(Ljava/lang/String;)Z"),
    NATIVE(forceGarbageCollectionJVMTI, "()Z"),
    NATIVE(getAllocationRecordingSettingsRecordEach, "()I"),
    NATIVE(getAllocationRecordingSettingsSizeLimit, "()I"),
    NATIVE(getCapabilities, "()J"),
    NATIVE(getDatabaseStatistics, "()Ljava/lang/String;"),
    NATIVE(getExitedProcesses, "()[I"),
    NATIVE(getFieldId, "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Z)J"),
    NATIVE(getFieldIntValue, "(Ljava/lang/Class;Ljava/lang/Object;J)I"),
    NATIVE(getFieldLongValue, "(Ljava/lang/Class;Ljava/lang/Object;J)J"),
    NATIVE(getFieldObjectValue, "(Ljava/lang/Class;Ljava/lang/Object;J)Ljava/lang/Object;"),
    NATIVE(getFrozenThreadsImpl, "(J)[I"),
    NATIVE(getMethodID, "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Z)J"),
    NATIVE(getNativeAllocationCounterResult, "()J"),
    NATIVE(getPhase, "()I"),
    NATIVE(getProcessCpuTimeNs, "(Z)J"),
    NATIVE(getProcessID, "(J)I"),
    NATIVE(getProcessMemoryUsage, "()J"),
    NATIVE(getProcessPhysicalMemoryUsage, "()J"),
    NATIVE(getStatus, "()J"),
    NATIVE(getTelemetryPeriodMs, "()I"),
    NATIVE(getTimeNsForTracing, "()J"),
    NATIVE(getTotalCreatedObjectSize, "()J"),
    NATIVE(getUptimeMs, "()J"),
    NATIVE(isIBM, "()Z"),
    NATIVE(message, "(Ljava/lang/String;Ljava/lang/String;)V"),
    NATIVE(messageToLogFile, "(Ljava/lang/String;)V"),
    NATIVE(messageToStderr, "(Ljava/lang/String;)V"),
    NATIVE(messageToStdout, "(Ljava/lang/String;)V"),
    NATIVE(onUncaughtException, "()V"),
    NATIVE(registerProcessExitListener, "(JI)V"),
    NATIVE(setFieldObjectValue, "(Ljava/lang/Class;Ljava/lang/Object;JLjava/lang/Object;)V"),
    NATIVE(shouldSkipThread, "()Z"),
    NATIVE(startCpuProfiling, "(JLjava/lang/String;)Ljava/lang/String;"),
    NATIVE(stopCpuProfiling, "(Z)V"),
    NATIVE(throwException, "(Ljava/lang/Class;)V"),
    NATIVE(writeTables, "(II[I)V"),
};

const jint ourAgentNativeMethodCount = std::size(ourAgentNativeMethods);
