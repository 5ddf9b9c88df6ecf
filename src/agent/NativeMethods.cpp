/*
 * Builds the tables that JNI's RegisterNatives takes to bind the Java classes Callback and Natives
 * to C++ functions. One macro list names the natives of Callback and is expanded twice: into the
 * table that agentStart binds, and into one of the same length and order that refuseNatives binds
 * over it after a failed attach. The list's third column chooses whether an entry points at the
 * native itself or at its Permitted wrapper. The natives of Natives come from a list of their own
 * and all get the wrapper. The tables are constant, and Lifecycle.cpp does the binding.
 */
#include "agent/NativeMethods.h"

#include <iterator>

#include "bridge/AnalysisNatives.h"
#include "bridge/CallbackNatives.h"
#include "platform/AgentPermission.h"
#include "platform/JNIUtils.h"

// Each native once: name, JNI signature, and who may call it. OPEN serves any code: woven code and probes call these,
// and they only answer or record. CONTROL serves, under a security manager, only code that holds the agent's
// permission (platform/AgentPermission.h): these change what the agent weaves, records, reads or writes.
#define CALLBACK_NATIVES(X)                                                                                   \
  X(addProbePath, "(Ljava/lang/String;)V", CONTROL)                                                           \
  X(addSnapshotInfo, "(Ljava/lang/String;J)V", OPEN)                                                          \
  X(advanceGeneration, "(Ljava/lang/String;)V", CONTROL)                                                      \
  X(callObjectMethod0, "(Ljava/lang/Class;Ljava/lang/Object;J)Ljava/lang/Object;", CONTROL)                   \
  X(callObjectMethod1, "(Ljava/lang/Class;Ljava/lang/Object;JLjava/lang/Object;)Ljava/lang/Object;", CONTROL) \
  X(captureSnapshot, "(Ljava/lang/String;IJ)Ljava/lang/String;", CONTROL)                                     \
  X(clearAllocationData, "()V", CONTROL)                                                                      \
  X(clearCpuData, "()V", CONTROL)                                                                             \
  X(clearEventTables, "(Ljava/lang/String;)V", CONTROL)                                                       \
  X(clearExceptions, "()V", CONTROL)                                                                          \
  X(clearMonitorData, "()V", CONTROL)                                                                         \
  X(closeEventTableRow, "(IIZLjava/lang/String;)V", OPEN)                                                     \
  X(correctUptimeMs, "(J)V", CONTROL)                                                                         \
  X(createEventTable, "(Ljava/lang/String;Ljava/lang/String;)I", CONTROL)                                     \
  X(createEventTableRow, "(I)I", OPEN)                                                                        \
  X(createMarker, "(II)V", CONTROL)                                                                           \
  X(createObjectMap, "()J", OPEN)                                                                             \
  X(deleteEventTableRow, "(II)V", OPEN)                                                                       \
  X(deleteObjectMap, "(J)V", OPEN)                                                                            \
  X(disableExceptionTelemetry, "()V", CONTROL)                                                                \
  X(disableStackTelemetry, "()V", CONTROL)                                                                    \
  X(dispatchLong, "(Ljava/lang/String;)J", CONTROL)                                                           \
  X(dispatchNullable, "(Ljava/lang/String;[Ljava/lang/String;)Ljava/lang/Object;", CONTROL)                   \
  X(enableExceptionTelemetry, "()V", CONTROL)                                                                 \
  X(enableStackTelemetry, "()V", CONTROL)                                                                     \
  X(findLoadedClass, "(Ljava/lang/String;)Ljava/lang/Class;", CONTROL)                                        \
  X(findPropertyRecordIndex, "(I)I", OPEN)                                                                    \
  X(findSnapshot, "(Ljava/lang/String;)Z", OPEN)                                                              \
  X(forceGarbageCollectionJVMTI, "()Z", CONTROL)                                                              \
  X(getAllocationRecordingSettingsRecordEach, "()I", OPEN)                                                    \
  X(getAllocationRecordingSettingsSizeLimit, "()I", OPEN)                                                     \
  X(getCapabilities, "()J", OPEN)                                                                             \
  X(getDatabaseStatistics, "()Ljava/lang/String;", OPEN)                                                      \
  X(getEventTableDescription, "(I)Ljava/lang/String;", OPEN)                                                  \
  X(getExitedProcesses, "()[I", OPEN)                                                                         \
  X(getFieldId, "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Z)J", CONTROL)                         \
  X(getFieldIntValue, "(Ljava/lang/Class;Ljava/lang/Object;J)I", CONTROL)                                     \
  X(getFieldLongValue, "(Ljava/lang/Class;Ljava/lang/Object;J)J", CONTROL)                                    \
  X(getFieldObjectValue, "(Ljava/lang/Class;Ljava/lang/Object;J)Ljava/lang/Object;", CONTROL)                 \
  X(getFreePorts, "(II)[I", OPEN)                                                                             \
  X(getFrozenThreadsImpl, "(J)[I", OPEN)                                                                      \
  X(getMethodID, "(Ljava/lang/Class;Ljava/lang/String;Ljava/lang/String;Z)J", CONTROL)                        \
  X(getNativeAllocationCounterResult, "()J", OPEN)                                                            \
  X(getPhase, "()I", OPEN)                                                                                    \
  X(getProbes, "(I)[Ljava/lang/String;", OPEN)                                                                \
  X(getProcessCpuTimeNs, "(Z)J", OPEN)                                                                        \
  X(getProcessID, "(J)I", OPEN)                                                                               \
  X(getProcessMemoryUsage, "()J", OPEN)                                                                       \
  X(getProcessPhysicalMemoryUsage, "()J", OPEN)                                                               \
  X(getStatus, "()J", OPEN)                                                                                   \
  X(getStrID, "(Ljava/lang/String;)I", OPEN)                                                                  \
  X(getTelemetryPeriodMs, "()I", OPEN)                                                                        \
  X(getTimeNsForTracing, "()J", OPEN)                                                                         \
  X(getTopEventTableNames, "()Ljava/lang/String;", OPEN)                                                      \
  X(getTotalCreatedObjectSize, "()J", OPEN)                                                                   \
  X(getUptimeMs, "()J", OPEN)                                                                                 \
  X(isIBM, "()Z", OPEN)                                                                                       \
  X(isLiveObjectID, "(J)Z", OPEN)                                                                             \
  X(isProbeOn, "(Ljava/lang/String;)Z", OPEN)                                                                 \
  X(message, "(Ljava/lang/String;Ljava/lang/String;)V", CONTROL)                                              \
  X(messageToLogFile, "(Ljava/lang/String;)V", CONTROL)                                                       \
  X(messageToStderr, "(Ljava/lang/String;)V", CONTROL)                                                        \
  X(messageToStdout, "(Ljava/lang/String;)V", CONTROL)                                                        \
  X(messageToTable, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", OPEN)                        \
  X(objectGetID, "(Ljava/lang/Object;)J", OPEN)                                                               \
  X(objectMapGet, "(JLjava/lang/Object;)I", OPEN)                                                             \
  X(objectMapPut, "(JLjava/lang/Object;IZI)I", OPEN)                                                          \
  X(onUncaughtException, "()V", OPEN)                                                                         \
  X(patchTemplateClass, "([Ljava/lang/String;)[B", OPEN)                                                      \
  X(registerProbesByBytecode, "([[BZZ)Ljava/lang/String;", CONTROL)                                           \
  X(registerProbesByName, "([Ljava/lang/String;)Ljava/lang/String;", CONTROL)                                 \
  X(registerProcessExitListener, "(JI)V", OPEN)                                                               \
  X(retransformClassesLoadedBeforeAgentAttached, "()V", CONTROL)                                              \
  X(setEventTableInt32Column, "(IIII)V", OPEN)                                                                \
  X(setEventTableLongColumn, "(IIIJ)V", OPEN)                                                                 \
  X(setEventTableStringColumn, "(IIILjava/lang/String;)V", OPEN)                                              \
  X(setFieldObjectValue, "(Ljava/lang/Class;Ljava/lang/Object;JLjava/lang/Object;)V", CONTROL)                \
  X(setMinimumRecordedLastingEventTime, "(II)V", OPEN)                                                        \
  X(setProbeActivityModes, "([Ljava/lang/String;[I)Ljava/lang/String;", CONTROL)                              \
  X(setProperty, "(Ljava/lang/String;Ljava/lang/String;)I", OPEN)                                             \
  X(setPropertyByRecordIndex, "(II)V", OPEN)                                                                  \
  X(shouldSkipThread, "()Z", OPEN)                                                                            \
  X(startAllocationRecording, "(IIJ)Ljava/lang/String;", CONTROL)                                             \
  X(startCpuProfiling, "(JLjava/lang/String;)Ljava/lang/String;", CONTROL)                                    \
  X(startMonitorProfiling, "()Ljava/lang/String;", CONTROL)                                                   \
  X(stopAllocationRecording, "()V", CONTROL)                                                                  \
  X(stopCpuProfiling, "(Z)V", CONTROL)                                                                        \
  X(stopMonitorProfiling, "()V", CONTROL)                                                                     \
  X(storeTelemetryRecord, "([I[I[I[I)V", OPEN)                                                                \
  X(throwException, "(Ljava/lang/Class;)V", OPEN)                                                             \
  X(unregisterProbes, "([Ljava/lang/String;)V", CONTROL)                                                      \
  X(validateMethodPattern, "(Ljava/lang/String;)Ljava/lang/String;", OPEN)                                    \
  X(writeTables, "(II[I)V", CONTROL)                                                                          \
  X(zfxInit0, "(Ljava/lang/Object;IIS)I", OPEN)                                                               \
  X(zfxMethodEntry0, "(I)J", OPEN)                                                                            \
  X(zfxMethodExit0, "(IJ)V", OPEN)                                                                            \
  X(zfxMethodLine0, "(I)V", OPEN)

namespace {

// Has the signature of a native, and throws in its place.
template <auto NATIVE>
struct Refusal;

template <typename Result, typename... Parameters, Result (*NATIVE)(JNIEnv*, jclass, Parameters...)>
struct Refusal<NATIVE> {
  // Takes the same parameters as the native it replaces, because the JVM passes arguments by the
  // Java declaration and knows nothing of the swap. They stay unnamed since none is read: a
  // refused call must touch neither the agent's data nor its JVMTI environment.
  static Result JNICALL refuse(JNIEnv* env, jclass, Parameters...) {
    // The text speaks of a failed attach because refuseNatives, which runs after one, is what
    // binds these functions. Binding them in another situation would need another message. JNI
    // does not unwind C++ here: the exception stays pending until the function returns to Java.
    throwRuntimeException(env, "the profiler agent failed to attach; see its log");
    // A value is needed for the C++ return type, though Java never sees it while an exception is
    // pending. Result() gives 0 for a jint or jlong, JNI_FALSE for a jboolean and a null reference
    // for a jstring, and it is also valid where Result is void, so one body serves every native.
    return Result();
  }
};

}  // namespace

// Makes one JNINativeMethod. Its text fields are plain char*, hence the casts on literals, which
// must not be written to. The cast to void* drops the function's type, so the compiler cannot
// compare the signature text with the C++ parameters: change the Java declaration, the text and
// the function together. The comma at the end separates entries, since the lists put nothing
// between them, and after the last entry an initializer allows it.
#define ENTRY(name, signature, function) \
  {const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(function)},
// The table holds the address of the native itself, so a call from woven code goes straight to it
// with no permission step in between.
#define OPEN(function) function
// The function is a template argument, so each native gets a wrapper of its own with its own
// address to bind. The wrapper stands in the way of calls that come through the table. C++ code
// that calls the native directly, as startRecording in Lifecycle.cpp does with startCpuProfiling,
// does not pass through it.
#define CONTROL(function) &Permitted<function>::call
// The third column arrives as a bare word and becomes a macro call here, once parentheses follow
// it. X(clearCpuData, "()V", CONTROL) ends as {"clearCpuData", "()V", &Permitted<...>::call},
// while X(isIBM, "()Z", OPEN) ends with the function itself. A new native therefore needs one of
// these two words in its line, or it does not compile.
#define BOUND(name, signature, access) ENTRY(name, signature, access(CALLBACK_FUNCTION(name)))
// Accepts the access column because the list passes three arguments, but leaves it unused: a
// function that does nothing but throw needs no permission check.
#define REFUSING(name, signature, access) ENTRY(name, signature, &Refusal<CALLBACK_FUNCTION(name)>::refuse)

// RegisterNatives looks each entry up in Callback by name and signature together, so an entry
// without a matching native method there makes it report an error, which agentStart logs.
const JNINativeMethod ourAgentNativeMethods[] = {CALLBACK_NATIVES(BOUND)};
// Registering a method again replaces its earlier binding, which is how this table takes over from
// the one above. It must cover the same natives: one left out would keep its working function
// after the attach has failed. Add natives to the shared list, never to one table by hand.
const JNINativeMethod ourRefusingNativeMethods[] = {CALLBACK_NATIVES(REFUSING)};

// Counted from the array, so a new line in the list needs no change here. refuseNatives passes
// this count with the refusing table too, which holds as long as both expand the same list.
const jint ourAgentNativeMethodCount = std::size(ourAgentNativeMethods);

// Takes two columns, as this list has no access column: CONTROL is fixed for each entry. The
// pasted name has the form under which JNI looks up a native by itself. Registering the wrapper
// puts the permission step before that function, which a lookup by name would reach directly.
#define PERMITTED(name, signature) ENTRY(name, signature, CONTROL(Java_com_quorvex_Natives_##name))

// bindAnalysisNatives registers this table on com.quorvex.Natives, and skips it when that class
// cannot be found, so nothing else may rely on these entries being bound.
const JNINativeMethod ourAnalysisNativeMethods[] = {ANALYSIS_NATIVES(PERMITTED)};

// Kept apart from the count for Callback, since the two lists grow independently. Passing the
// wrong one would read past the end of a table or leave entries unbound.
const jint ourAnalysisNativeMethodCount = std::size(ourAnalysisNativeMethods);
