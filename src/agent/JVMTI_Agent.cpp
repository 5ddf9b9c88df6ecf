#include "agent/JVMTI_Agent.h"

#include "agent/Environments.h"
#include "agent/Lifecycle.h"
#include "agent/LoadSequence.h"
#include "agent/StartupResult.h"
#include "foundation/Logger.h"
#include "options/EnvironmentVariables.h"
#include "options/Mirevantor.h"
#include "options/Options.h"
#include "options/StartupAttempt.h"
#include "platform/Guards.h"
#include "platform/JavaGlobals.h"
#include "platform/JvmOutOfMemory.h"
#include "platform/Paths.h"

namespace {

constexpr const char* LAST_RELEASE_FOR_JAVA_1_4 = "0.7";

// The options as the JVM passed them, and as they apply.
struct OptionTexts {
  explicit OptionTexts(const char* argument)
      : given(argument != nullptr ? argument : ""), full(getFullOptions(given)) {}

  void log(const char* entryPoint) const {
    Logger::message(concat(entryPoint, ": orig_options=", given, "\n  full_options=", full));
  }

  RString given;
  RString full;
};

// A running agent cannot take other options, and a load that only the log reported would look as if it had worked:
// the user has just asked for something they will not get.
void tellAlreadyLoaded(const OptionTexts& options) {
  if (options.full.isEmpty()) {
    Logger::message("Agent already loaded; this load gives no options and changes nothing.", stderr);
    return;
  }
  Logger::message(concat("Agent already loaded; the options of this load were not applied: ", options.full,
                         ". Restart the JVM to profile it with other options."),
                  stderr);
}

// The application must outlive whatever goes wrong in an attach.
template <typename Body>
StartupResult survivingErrors(Body body) noexcept {
  try {
    return body();
  } catch (...) {
    Logger::exceptionCaught();
    return StartupResult::InternalError;
  }
}

// An attach that failed once the agent had threads, which can neither be undone nor finished.
bool ourIsStranded = false;

StartupResult attachFirstAgent(JavaVM* vm, const OptionTexts& options) {
  StartupAttempt attempt;
  ourOptions.initializeLogger(options.full);
  options.log("Agent_OnAttach");
  ourCapabilities.set(CAP_ATTACHED);

  const StartupResult result = survivingErrors([&] { return agentLoadImpl(vm, options.full); });
  if (result == StartupResult::Ok) {
    attempt.commit();
  } else if (hasAgentThreads()) {
    ourIsStranded = true;
  } else {
    refuseNatives();
    disposeEnvironments();
  }
  return result;
}

}  // namespace

RString getFullOptions(const RString& argument) {
  if (std::optional<RString> merged = Mirevantor::mergedOptionsOf(argument)) return std::move(*merged);
  const RString post = r_getenv(ZFX_STARTUP_OPTIONS_POST);
  const RString joined = concat(r_getenv(ZFX_STARTUP_OPTIONS_PRE), ',', argument, ',', post);
  std::string_view text = joined.view();
  while (text.starts_with(',')) text.remove_prefix(1);
  while (text.ends_with(',')) text.remove_suffix(1);
  return RString(text);
}

JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char* argument, void*) {
  guardedOrAbort([&] {
    const OptionTexts options(argument);
    // Two -agentpath items, or one beside JAVA_TOOL_OPTIONS. An error would end the JVM, and the log stays where
    // the first load put it.
    if (ourJVMTI != nullptr) {
      options.log("Agent_OnLoad");
      tellAlreadyLoaded(options);
      return;
    }
    ourOptions.initializeLogger(options.full);
    options.log("Agent_OnLoad");
    StartupResult result = StartupResult::Ok;
    try {
      result = agentLoadImpl(vm, options.full);
    } catch (const JvmOutOfMemory& shortage) {
      // Nothing of the agent has run yet, so it can step aside: without its environments no event reaches it.
      disposeEnvironments();
      printCannotStart(concat("the JVM has no memory left for the agent at ",
                              formatSourcePosition(shortage.file(), shortage.line()),
                              "; the program runs without the agent"));
      return;
    }
    if (result != StartupResult::Ok) doExit(static_cast<int>(result));
  });
  return JNI_OK;
}

JNIEXPORT jint JNICALL Agent_OnAttach(JavaVM* vm, char* argument, void*) {
  return static_cast<jint>(survivingErrors([&] {
    const OptionTexts options(argument);
    if (ourJVMTI == nullptr) return attachFirstAgent(vm, options);
    options.log("Agent_OnAttach");
    if (ourIsStranded) {
      printCannotStart(
          "an earlier attach failed after the agent had started its threads, which cannot be stopped; "
          "restart the JVM to attach the agent");
      return StartupResult::InternalError;
    }
    tellAlreadyLoaded(options);
    return StartupResult::AlreadyLoaded;
  }));
}

// Daemon threads may still be inside the agent, so nothing is stopped or freed.
JNIEXPORT void JNICALL Agent_OnUnload(JavaVM*) {}

JNIEXPORT jint JNICALL JVM_OnLoad(JavaVM*, char*, void*) {
  guardedOrAbort([] {
    if (ourJVMTI != nullptr) return;
    printCannotStart(concat("Java 6 or newer is required. To profile on Java 1.4, use Quorvex Mirevantor ",
                            LAST_RELEASE_FOR_JAVA_1_4));
    doExit(static_cast<int>(StartupResult::NoJvmti));
  });
  return JNI_OK;
}
