#include "options/Options.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "options/EnvironmentVariables.h"
#include "options/ForcedSettings.h"
#include "options/OptionParser.h"
#include "options/OptionValues.h"
#include "platform/ModifiedUtf8.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/SessionName.h"

Options& ourOptions = immortal<Options>();

namespace {

using Texts = std::span<const RString>;

constexpr int JBOSS_DELAY_MS = 10000;

RVectorSafe<RString> readOwnCommandLine() {
  RVectorSafe<RString> parameters;
  getCommandLineParameters(&parameters);
  return parameters;
}

Texts afterLauncher(Texts commandLine) {
  return commandLine.empty() ? commandLine : commandLine.subspan(1);
}

bool containsText(Texts texts, const char* wanted) {
  return std::ranges::any_of(texts, [&](const RString& text) { return text == wanted; });
}

// What follows the prefix in the first text that begins with it.
std::optional<RString> findByPrefix(Texts texts, const RString& prefix) {
  for (const RString& text : texts) {
    if (text.view().starts_with(prefix.view())) {
      return text.substring(prefix.length());
    }
  }
  return std::nullopt;
}

void readLogItem(const RString& item) {
  if (const std::optional<RString> directory = getOptionValue(item, "logdir=")) {
    // The parser refuses a leading '~', which no shell has expanded; the refusal must not make a directory "~".
    if (!directory->startsWith("~")) Logger::ourCustomLogDirectory = *directory;
  } else if (const std::optional<RString> limit = getOptionValue(item, "log_file_size_limit=")) {
    const int bytes = parseOptionNumber(*limit).value_or(0);
    if (bytes >= SMALLEST_LOG_FILE_SIZE_LIMIT) {
      Logger::ourLogFileSizeLimit = bytes;
    }
  } else if (item == "united_log") {
    Logger::ourUnitedLog = true;
  } else if (item == "log_sys_time") {
    Logger::ourWithSystemTime = true;
  } else if (item == "_exit_on_exception") {
    Logger::ourShouldExitOnException = true;
  } else if (item == "_ps") {
    Logger::ourDebugPS = true;
  }
}

// Where the items of a merged option text came from. Taken before the text is applied, which may change the variables
// for child JVMs.
class ItemSources {
 public:
  explicit ItemSources(const RString& text)
      : myItems(splitOptionItems(text)),
        myBefore(splitOptionItems(r_getenv(ZFX_STARTUP_OPTIONS_PRE))),
        myAfter(splitOptionItems(r_getenv(ZFX_STARTUP_OPTIONS_POST))) {}

  const RString& item(int index) const { return myItems[index]; }

  // The variable that gave the item, or null for the agent's argument.
  const char* variableOf(int index) const {
    const Texts items(myItems.begin(), myItems.end());
    if (index < myBefore.size() && std::ranges::equal(items.first(myBefore.size()), myBefore)) {
      return ZFX_STARTUP_OPTIONS_PRE;
    }
    if (index >= myItems.size() - myAfter.size() && myAfter.size() <= myItems.size() &&
        std::ranges::equal(items.last(myAfter.size()), myAfter)) {
      return ZFX_STARTUP_OPTIONS_POST;
    }
    return nullptr;
  }

 private:
  const RVectorSafe<RString> myItems;
  const RVectorSafe<RString> myBefore;
  const RVectorSafe<RString> myAfter;
};

// What the user needs besides the fault: where the item was written, and how to give an attach its options whole.
RString explainRefusedItem(const ItemSources& sources, int index) {
  RString explanation;
  if (const char* variable = sources.variableOf(index)) {
    explanation.appendAll("; the item comes from ", variable);
  }
  if (isAttached() && isKeyWithoutValue(sources.item(index))) {
    explanation.append(
        "; jcmd cuts its argument at the first '=', so give the options in double quotes inside single quotes: "
        "jcmd PID JVMTI.agent_load LIBRARY '\"OPTIONS\"'");
  }
  return explanation;
}

}  // namespace

RString getOptionsDocumentPath() {
  const RString path = getInstalledDocumentPath(getAgentLibraryPath(), "options.md");
  return path.isEmpty() ? RString("docs/options.md of the Quorvex Mirevantor sources") : path;
}

Options::Options() : Options(readOwnCommandLine()) {}

Options::Options(RVectorSafe<RString> commandLine)
    : myCommandLine(std::move(commandLine)),
      myCommandLineName(getSessionNameByCommandLine(&myCommandLine, true)),
      myDerivedSessionName(throughJavaStrings(myCommandLineName.view())) {
  resetToDefaults();
}

void Options::resetToDefaults() {
  mySettings = StartupSettings();
  mySettings.sessionName = myDerivedSessionName;
  mySettings.nativeWrappingOff = containsSubstring("nativelibs4java");
  mySettings.withDebugger =
      containsVMArgument("-Xdebug") || containsVMArgument("-Xrunjdwp") || containsVMArgument("-agentlib:jdwp");
  mySettings.jbossDelayMs = !isAttached() && containsSubstring("jboss") ? JBOSS_DELAY_MS : 0;
}

bool Options::containsVMArgument(const char* prefix) const {
  return findByPrefix(afterLauncher(myCommandLine), prefix).has_value();
}

bool Options::containsSubstring(const RString& text) const {
  return std::ranges::any_of(afterLauncher(myCommandLine),
                             [&](const RString& parameter) { return parameter.toLowerCase().contains(text.c_str()); });
}

bool Options::isDebug(const char* name) const {
  return mySettings.debugAll || containsText(mySettings.debugSwitches, name);
}

bool Options::isInternalOption(const char* name) const {
  return containsText(mySettings.internalOptions, name);
}

RString Options::getInternalOption(const char* name) const {
  const std::optional<RString> value = findByPrefix(mySettings.internalOptions, RString(name) + "=");
  return value ? unquoteOptionValue(*value) : RString();
}

int Options::getInternalInt(const char* name, int defaultValue) const {
  const std::optional<RString> value = findByPrefix(mySettings.internalOptions, RString(name) + "=");
  return value ? parseOptionNumber(*value).value_or(0) : defaultValue;
}

RString Options::getTempFilePath(const RString& fileName) const {
  return ::getTempFilePath(mySettings.tempDirectory, fileName);
}

void Options::initializeLogger(const RString& text) {
  const LockHolder holder(&Logger::ourLogLock);
  // The console belongs to the application, with or without "quiet".
  Logger::ourQuiet = true;

  myUsesDerivedSessionName = true;
  for (const RString& item : splitOptionItems(text)) {
    if (const std::optional<RString> pattern = getOptionValue(item, "sessionname=")) {
      // The parser refuses such a pattern; the log of that refusal must not be named with it.
      if (!isUsableSessionNamePattern(*pattern)) continue;
      RString name = expandSessionName(*pattern, myDerivedSessionName);
      if (!name.isEmpty()) {
        mySettings.sessionName = std::move(name);
        myUsesDerivedSessionName = pattern->contains("{default}");
      }
    } else {
      readLogItem(item);
    }
  }

  Logger::ourSessionNameFromOptions = mySettings.sessionName;
  Logger::ourLogFileCreated = false;
}

RString Options::parseOptions(const RString& text, StateWord& capabilities, bool apply, int* refusedItem) {
  if (apply) {
    mySettings.optionText = text;
    addBuiltInProbes();
    applyForcedSettings(mySettings, capabilities);
  }
  return parseOptionItems(text, mySettings, capabilities, apply, refusedItem);
}

bool Options::applyOptions(const RString& text) {
  const ItemSources sources(text);
  int refusedItem = -1;
  const RString fault = parseOptions(text, ourCapabilities, true, &refusedItem);
  if (fault.isEmpty()) {
    for (const RString& warning : mySettings.warnings) Logger::message(concat("warning: ", warning), stderr);
    return true;
  }
  const RString explanation = refusedItem >= 0 ? explainRefusedItem(sources, refusedItem) : RString();
  Logger::message(concat("Cannot start: invalid option: ", fault, explanation), stdout);
  printUsage();
  return false;
}

RString Options::validateOptions(const RString& text) {
  StateWord capabilities(INITIAL_CAPABILITIES | CAP_HEAP_SAMPLING);
  return Options().parseOptions(text, capabilities, false);
}

// Beside the refusal, which goes to standard output.
void Options::printUsage() {
  Logger::message(concat("For the options and how to set up build monitoring, see ", getOptionsDocumentPath()), stdout);
}
