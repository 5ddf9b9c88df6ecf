#include "agent/Lifecycle.h"

#include "agent/EventHandlers.h"
#include "agent/JvmIdentity.h"
#include "agent/NativeMethods.h"
#include "agent/QuietExit.h"
#include "agent/StartupResult.h"
#include "agent/SupportArchive.h"
#include "bridge/CallbackNatives.h"
#include "bridge/MarkerNatives.h"
#include "bridge/SnapshotFileNatives.h"
#include "db/DB.h"
#include "db/Generations.h"
#include "foundation/CommonUtils.h"
#include "options/Options.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JvmOutOfMemory.h"
#include "platform/JvmtiUtils.h"
#include "probes/WovenCalls.h"
#include "recording/JNIRedirection.h"
#include "snapshot/ArchiveRemnants.h"
#include "threads/JavaSampling.h"

namespace {

bool ourHasAgentThreads = false;
bool ourHasWorkingNatives = false;
bool ourHasTimers = false;

jmethodID coreMethod(JNIEnv* env, const char* name, const char* signature) {
  jmethodID method = env->GetStaticMethodID(ourClassCoreGlobalRef, name, signature);
  assertJNI(env);
  return notNull(method);
}

void logPassedOver(const Triggers& triggers) {
  if (triggers.passedOver.isEmpty()) return;
  Logger::message(concat("warning: unsupported triggers passed over: ", describeLineSpans(triggers.passedOver)));
}

// What TimerTrigger.startAll reads: of each timer its period in milliseconds, the number of its captures and the flags
// of each. A local reference.
jlongArray newTimerArray(JNIEnv* env, const RVector<TimerTrigger>& timers) {
  RVector<jlong> values;
  for (const TimerTrigger& timer : timers) {
    values.push(timer.periodMs);
    values.push(timer.captures.size());
    for (const TriggeredCapture capture : timer.captures) values.push(static_cast<jlong>(capture));
  }
  jlongArray array = env->NewLongArray(values.size());
  assertJNI(env);
  env->SetLongArrayRegion(notNull(array), 0, values.size(), values.data());
  return array;
}

bool callCoreInit(JNIEnv* env) {
  jmethodID init = coreMethod(env, "init",
                              "(IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                              "Ljava/lang/String;IJIIZ[J)Z");
  const StartupSettings& settings = ourOptions.settings();
  const Triggers triggers = readTriggers();
  logPassedOver(triggers);
  ourHasTimers = !triggers.timers.isEmpty();

  const LocalFrame frame(env);
  const auto text = [env](const RString& value) { return newStringUTF(env, value); };
  const jboolean accepted = env->CallStaticBooleanMethod(
      ourClassCoreGlobalRef, init, jint{settings.minPort}, jint{settings.maxPort}, text(settings.host),
      text(settings.sessionName), text(settings.snapshotNameFormat), text(settings.snapshotDirectory),
      text(settings.profilerDirectory), jint{settings.idePort}, jlong{requireDB().sessionId()},
      jint{settings.jbossDelayMs}, jint{settings.telemetryLimit}, jboolean{!settings.oomeDumperOff},
      newTimerArray(env, triggers.timers));
  assertJNI(env);
  Logger::message("agentInit: Core.init() called");
  return accepted == JNI_TRUE;
}

jthread createThread(JNIEnv* env, const char* name) {
  const LocalRef type(env, findClass(env, "java/lang/Thread"));
  jmethodID constructor = env->GetMethodID(type.get(), "<init>", "(Ljava/lang/String;)V");
  assertJNI(env);
  const LocalRef javaName(env, newStringUTF(env, name));
  jthread thread = env->NewObject(type.get(), constructor, javaName.get());
  assertJNI(env);
  return thread;
}

void startAgentThread(JNIEnv* env, const char* name, jvmtiStartFunction entry) {
  const LocalRef thread(env, createThread(env, name));
  CHECK_JVMTI(ourJVMTI->RunAgentThread(thread.get(), entry, nullptr, JVMTI_THREAD_MAX_PRIORITY));
  ourHasAgentThreads = true;
}

// Drops the reason for a refusal that a start native answers: start-up goes on without that recording.
template <typename... Parameters, typename... Arguments>
void startRecording(JNIEnv* env, const char* what, jstring (*native)(JNIEnv*, jclass, Parameters...),
                    Arguments... arguments) {
  Logger::message(concat("onStartProfiling: will start ", what, "..."));
  const LocalRef refusal(env, native(env, nullptr, static_cast<Parameters>(arguments)...));
  assertJNI(env);
}

// Core's methods catch everything, but the call itself fails when System.exit comes at the end of the stack. That is
// no reason to change the way the program ends.
template <typename... Arguments>
void callCoreOnExit(JNIEnv* env, const char* name, const char* signature, Arguments... arguments) {
  env->CallStaticVoidMethod(ourClassCoreGlobalRef, coreMethod(env, name, signature), arguments...);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    Logger::message(concat("warning: vmDeath: Core.", name, "() threw an exception"));
  }
}

bool isExitSnapshotDue() {
  return ourOptions.settings().snapshotOnExit || isAnyRecordingActive();
}

// Recorded stacks belong to objects, which only a heap dump shows.
bool isExitSnapshotWithHeap() {
  return isAllocationRecording() && !isObjectCounting();
}

void printStartWithoutMemory(const JvmOutOfMemory& shortage) {
  try {
    printCannotStart(concat("the JVM has no memory left for the agent at ",
                            formatSourcePosition(shortage.file(), shortage.line()),
                            "; the program runs on, without the recordings that the options name"));
  } catch (const std::bad_alloc&) {
    // The line is lost.
  }
}

void captureExitSnapshotIfDue(JNIEnv* env) {
  if (!isExitSnapshotDue()) return;
  callCoreOnExit(env, "captureSnapshotOnExit", "(J)V", jlong{isExitSnapshotWithHeap()});
}

void advanceGenerationOnInit(JNIEnv* env) {
  LockHolder holder(&ourLock);
  if (mayHoldRefusedArchiveObjects()) cutReferencesToNeverLoadedClasses(env);
  Generations::advanceGeneration(holder, env, "JVM initialization");
}

}  // namespace

Triggers readTriggers() {
  const StartupSettings& settings = ourOptions.settings();
  // The file first, so that the line numbers of the triggers passed over are those of the file.
  RString text = readConfigFromFile(settings.triggersPath, "triggers.txt", "");
  if (!text.isEmpty() && !text.endsWith("\n")) text.appendAll('\n');
  text.appendAll(settings.periodicTriggers);
  return parseTriggers(text);
}

bool hasTimers() {
  return ourHasTimers;
}

bool isHeapDumpDueOnExit() {
  return isExitSnapshotDue() && isExitSnapshotWithHeap();
}

void JNICALL vmStart(jvmtiEnv*, JNIEnv* env) {
  guardedOrAbort([&] {
    try {
      agentStart(env);
    } catch (const JvmOutOfMemory&) {
      // Classes that the hook has woven since the load call natives that are not bound yet, and none can be taken
      // back: this failure still ends the process.
      throw std::bad_alloc();
    }
  });
}

void JNICALL vmInit(jvmtiEnv*, JNIEnv* env, jthread) {
  guardedOrAbort([&] {
    try {
      Logger::message("vmInit: 1");
      advanceGenerationOnInit(env);
      Logger::message("vmInit: 2");
      if (!agentInit(env)) doExit(static_cast<int>(StartupResult::JavaHalfRefusedStart));
      Logger::message("vmInit: 3");
      onStartProfiling(env);
      Logger::message("vmInit: OK");
    } catch (const JvmOutOfMemory& shortage) {
      // What has been started runs on, since an agent thread cannot be stopped, but nothing more is started.
      printStartWithoutMemory(shortage);
    }
  });
}

void JNICALL vmDeath(jvmtiEnv*, JNIEnv* env) {
  guardedOrAbort([&] {
    onVMDeath();
    Logger::message("vmDeath: 1");
    if (!ourVMInitCalled) {
      Logger::message("vmDeath: nothing to do");
      removeArchiveOfThisJvm();
      return;
    }
    ourVMDeathCalled = true;
    Logger::message("vmDeath: 2");
    callCoreOnExit(env, "runOnJvmExitTriggers", "()V");
    callCoreOnExit(env, "notifyKqOnJvmExit", "()V");
    Logger::message("vmDeath: 3");
    captureExitSnapshotIfDue(env);
    Logger::message("vmDeath: 4");
    CHECK_JVMTI(ourJVMTI->SetEventNotificationMode(JVMTI_DISABLE, JVMTI_EVENT_DATA_DUMP_REQUEST, nullptr));
    removeArchiveOfThisJvm();
    Logger::message("vmDeath: OK");
  });
}

namespace {

// Bound by name, the analysis side's natives would serve any code through the class on the boot class path. A Java
// half from elsewhere may lack the class, and then nothing can call them.
void bindAnalysisNatives(JNIEnv* env) {
  const LocalRef natives(env, env->FindClass("com/quorvex/Natives"));
  if (!natives) {
    env->ExceptionClear();
    Logger::message("The Java half has no com.quorvex.Natives");
    return;
  }
  const jint error = env->RegisterNatives(natives.get(), ourAnalysisNativeMethods, ourAnalysisNativeMethodCount);
  if (error != JNI_OK) Logger::error(concat("error: RegisterNatives for Natives failed with code ", error));
}

}  // namespace

void agentStart(JNIEnv* env) {
  Logger::message("agentStart: 1");
  if (canInstrumentAllocations()) redirectJNIFunctions();
  Logger::message("agentStart: 2");
  const LocalRef callback(env, findClass(env, "com/quorvex/runtime/Callback"));
  const jint error = env->RegisterNatives(callback.get(), ourAgentNativeMethods, ourAgentNativeMethodCount);
  if (error != JNI_OK) Logger::error(concat("error: RegisterNatives for Callback failed with code ", error));
  bindAnalysisNatives(env);
  ourHasWorkingNatives = true;
  Logger::message("agentStart: OK");
}

bool agentInit(JNIEnv* env) {
  Logger::message("agentInit: 1");
  const LocalRef core(env, findClass(env, "com/quorvex/runtime/Core"));
  ourClassCoreGlobalRef = notNull(GlobalRef(env, core.get()).release());
  Logger::message("agentInit: Core loaded");

  registerMarkerNative(env);
  registerSnapshotFileNatives(env);
  if (!callCoreInit(env)) {
    Logger::message("error: agentInit: Core.init() returned false", stdout);
    return false;
  }
  // A probe's class that only a loader which the agent may not ask has is linked where no program's lock is held.
  ourSamplerChore = WovenCalls::linkDefinedClasses;
  startAgentThread(env, "ZFXAgent-CPUSampler", sampler_thread_entry);
  startAgentThread(env, "ZFXAgent-OOMESnapshotDetector", detector_thread_entry);
  WovenCalls::makeForwarders(env);
  ourVMInitCalled = true;
  Logger::message("agentInit: OK");
  return true;
}

bool hasAgentThreads() {
  return ourHasAgentThreads;
}

void refuseNatives() {
  JNIEnv* env = nullptr;
  if (!ourHasWorkingNatives || ourVM->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return;
  // The class is there, since its natives are bound.
  const LocalRef callback(env, env->FindClass("com/quorvex/runtime/Callback"));
  if (callback && env->RegisterNatives(callback.get(), ourRefusingNativeMethods, ourAgentNativeMethodCount) == JNI_OK) {
    ourHasWorkingNatives = false;
  }
  env->ExceptionClear();
}

void onStartProfiling(JNIEnv* env) {
  Logger::message("onStartProfiling: entering...");
  const StartupSettings& settings = ourOptions.settings();
  if (settings.sampling) {
    startRecording(env, "CPU sampling", CALLBACK_FUNCTION(startCpuProfiling), CpuMode::Sampling, nullptr);
  } else if (settings.tracing) {
    startRecording(env, "CPU tracing", CALLBACK_FUNCTION(startCpuProfiling), CpuMode::Tracing, nullptr);
  }
  if (settings.allocationStartMode != AllocationMode::None) {
    startRecording(env, "allocation recording", CALLBACK_FUNCTION(startAllocationRecording),
                   settings.allocationRecordEach, settings.allocationSizeLimit, settings.allocationStartMode);
  }
  if (settings.monitors) startRecording(env, "monitor profiling", CALLBACK_FUNCTION(startMonitorProfiling));
  Logger::message("onStartProfiling: done");
}
