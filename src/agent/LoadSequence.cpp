#include "agent/LoadSequence.h"

#include "agent/Capabilities.h"
#include "agent/Environments.h"
#include "agent/EventHandlers.h"
#include "agent/JvmIdentity.h"
#include "agent/Lifecycle.h"
#include "agent/QuietExit.h"
#include "agent/SupportArchive.h"
#include "db/EventTable.h"
#include "db/Generations.h"
#include "options/Options.h"
#include "options/OutputDirectories.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"
#include "probes/JavaObjectMap.h"
#include "probes/ProbeRegistration.h"
#include "probes/Probes.h"
#include "recording/Recorders.h"
#include "threads/DatabaseCreation.h"

namespace {

// What a failed attach has made here is used again, not replaced.
void createRecorders() {
  installRecorders();
  createAndInitializeDB(ourOptions.settings().telemetryLimit);
  EventTable::ourOnEventDeleted = JavaObjectMap::removeEvent;
}

void addJavaHalfToBootClassPath() {
  const RString path = writeCallbackJar();
  if (path.isEmpty()) throw StartupRefusal{StartupResult::NoSupportArchive};
  CHECK_JVMTI(ourJVMTI->AddToBootstrapClassLoaderSearch(path.c_str()));

  const LockHolder lock(&ourLock);
  if (!Probes::ourProbeClassPathElements.contains(path)) Probes::ourProbeClassPathElements.push(path);
}

// A failed step must not leave its Java exception to the JVM's attach thread.
struct ExceptionClearer {
  ~ExceptionClearer() { env->ExceptionClear(); }
  JNIEnv* env;
};

JNIEnv* jniOfAttachingThread() {
  void* env = nullptr;
  if (ourVM->GetEnv(&env, JNI_VERSION_1_4) != JNI_OK) throw StartupRefusal{StartupResult::NoJniEnvironment};
  return static_cast<JNIEnv*>(notNull(env));
}

void advanceGenerationOnAttach(JNIEnv* env) {
  Logger::message("will advance generation...");
  LockHolder holder(&ourLock);
  Generations::advanceGeneration(holder, env, "Agent attached");
  Logger::message("generation advanced");
}

void adoptRunningThreads(JNIEnv* env) {
  for (jthread thread : LiveThreads(env)) {
    jint state = 0;
    if (ourJVMTI->GetThreadState(thread, &state) == JVMTI_ERROR_NONE && (state & JVMTI_THREAD_STATE_ALIVE) != 0) {
      threadStartImpl(env, thread, 0, 0);
    }
  }
}

// Does now what the VMStart, VMInit and ThreadStart events would have done.
void catchUpWithRunningJvm() {
  Logger::message("on_attach: 1");
  JNIEnv* env = jniOfAttachingThread();
  const ExceptionClearer clearer{env};
  if (ourOptions.isInternalOption("_advance_generation_on_attach")) advanceGenerationOnAttach(env);

  Logger::message("on_attach: 2");
  agentStart(env);
  if (!agentInit(env)) throw StartupRefusal{StartupResult::JavaHalfRefusedAttach};

  Logger::message("on_attach: 3");
  if (canInstrument()) ourJVMTI2 = createTaggableJVMTIEnv(false);

  Logger::message("on_attach: 4");
  Probes::retransformClassesForChangedProbes(env, "apply probes after attach", true);

  Logger::message("on_attach: 5");
  adoptRunningThreads(env);

  Logger::message("on_attach: 6");
  onStartProfiling(env);
  Logger::message("on_attach: OK");
}

// Without any of these, or a timer among the triggers, an attach records nothing and writes no snapshot, exceptions
// aside, which it cannot record.
bool asksForARecording(const StartupSettings& settings) {
  return settings.sampling || settings.tracing || settings.monitors ||
         settings.allocationStartMode != AllocationMode::None || settings.snapshotOnExit || settings.namesProbes;
}

// The JVM takes one load of the agent. An attach that could do none of what it asks would use it up, and the user
// could not correct it without a restart; refused, it leaves the load to an attach that can.
void refuseWhatAnAttachCannotDo(const jvmtiCapabilities& offered) {
  const StartupSettings& settings = ourOptions.settings();
  const RString directory = resolveSnapshotDirectory(settings.snapshotDirectory);
  if (const RString reason = whyNoFileCanBeMadeIn(directory); !reason.isEmpty()) {
    refuseStart(StartupResult::UnusableSnapshotDirectory,
                concat("cannot write snapshots into ", directory, ": ", reason,
                       ". Attach again with 'dir=<directory>' naming a directory that you can write"));
  }
  // The triggers are read here only where the attach would be refused without them; agentInit reads them again.
  if (ourStatus.has(STATUS_EXCEPTION_TELEMETRY) && !offered.can_generate_exception_events &&
      !asksForARecording(settings) && readTriggers().timers.isEmpty()) {
    refuseStart(StartupResult::NothingAnAttachCanRecord,
                "exceptions cannot be recorded after an attach, and the attach asks for nothing else to record: the "
                "JVM gives exception events only to an agent loaded at its start. Attach again with 'sampling', "
                "'monitors' or 'alloceach=<n>'");
  }
}

// An attach that asks for nothing is kept, since a program may load the agent so to drive it through Callback. But it
// uses up the JVM's only load: whoever meant to profile the program must learn now, not at their next attach.
void tellWhenNothingIsRecorded() {
  if (asksForARecording(ourOptions.settings()) || hasTimers()) return;
  Logger::message(
      "warning: this attach asks for nothing to record, so the agent records nothing until the program starts a "
      "recording through com.quorvex.runtime.Callback; the JVM takes the agent only once, so every later attach "
      "will be refused. To profile the program, restart it and attach with 'sampling', 'monitors' or 'alloceach=<n>'",
      stderr);
}

void load(const RString& options) {
  createMainEnvironment();
  const JvmIdentity jvm = identifyJvm();
  const jvmtiCapabilities offered = readPotentialCapabilities();

  if (!ourOptions.applyOptions(options)) throw StartupRefusal{StartupResult::InvalidOption};
  if (ourOptions.hasReplacedSessionNameBytes()) {
    Logger::message(
        "the session name that the command line gives holds bytes that are no UTF-8 text: the log and the snapshots "
        "are named with U+FFFD in their place");
  }
  if (isAttached()) refuseWhatAnAttachCannotDo(offered);
  if (ourOptions.isInternalOption("_dump_properties")) dumpSystemProperties();
  checkJvmIsSupported(jvm);
  if (ourOptions.isInternalOption("_print_java_detail")) printJvmFlavour();

  createRecorders();

  requestCapabilities(offered);
  createTagEnvironments();
  watchCollections();
  registerEvents();
  CHECK_JVMTI(ourJVMTI->SetNativeMethodPrefix(ourNativeMethodPrefix.c_str()));

  addJavaHalfToBootClassPath();
  Probes::readIgnoredPrefixesAndBCIFilter();
  Logger::message(describeJvm(jvm));
  registerStartupProbes();
  checkSnapshotDirectory();

  if (isAttached()) {
    catchUpWithRunningJvm();
    tellWhenNothingIsRecorded();
  }
}

}  // namespace

StartupResult agentLoadImpl(JavaVM* vm, const RString& options) {
  ourVM = vm;
  if (ourJVMTI != nullptr) {
    Logger::message("Agent already loaded");
    return StartupResult::Ok;
  }
  try {
    load(options);
    return StartupResult::Ok;
  } catch (const StartupRefusal& refusal) {
    return refusal.result;
  }
}
