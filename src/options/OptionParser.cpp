#include "options/OptionParser.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "options/EnvironmentVariables.h"
#include "options/OptionValues.h"
#include "options/Options.h"
#include "platform/ModifiedUtf8.h"
#include "platform/Paths.h"

namespace {

constexpr int SECONDS_PER_HOUR = 3600;
constexpr int MS_PER_SECOND = 1000;
constexpr int LARGEST_NUMBER = std::numeric_limits<int>::max();
constexpr int LARGEST_PORT = 65535;
constexpr std::string_view QUOTED_MARKER = "ZFXQUOTED";

// What the readers ask for by name. A switch missing here could not be given.
constexpr std::string_view DEBUG_SWITCHES[] = {"all",         "bci",     "bci_times", "intrinsic_candidates",
                                               "alloc_stats", "filters", "tracing",   "progress"};
// What the Java half replaces in a snapshot's name.
constexpr std::string_view SNAPSHOT_NAME_MACROS[] = {"{sessionname}", "{date}"};

constexpr const char* BAD_TELEMETRY_HOURS = "'telemetrylimit' value is invalid: number of hours should be >= 1";
constexpr const char* BAD_TELEMETRY_POINTS =
    "'telemetry_point_limit' value is invalid: number of points should be >= 1";

using Settings = StartupSettings;

// What the items of one text act on.
struct Parse {
  Settings& settings;
  StateWord& capabilities;
  StateWord& status;
  bool apply;
  // Cleared before the first item, so by this library rather than by the user.
  bool tracingUnavailable;
  // Whether the telemetry limit fits is known only after the last item; the item that set it takes the blame.
  const char* telemetryLimitFault = BAD_TELEMETRY_HOURS;
  int telemetryLimitUnitSeconds = SECONDS_PER_HOUR;
};

// The readers below carry out one item each, and answer whether its value was valid.

bool readElsewhere(Parse&, const RString&) {
  return true;
}

template <bool Settings::*FIELD>
bool setFlag(Parse& parse, const RString&) {
  parse.settings.*FIELD = true;
  return true;
}

template <RString Settings::*FIELD>
bool setText(Parse& parse, const RString& value) {
  parse.settings.*FIELD = value;
  return true;
}

template <int Settings::*FIELD, int MINIMUM>
bool setNumber(Parse& parse, const RString& value) {
  const std::optional<int> number = parseOptionNumber(value);
  if (!number || *number < MINIMUM) {
    return false;
  }
  parse.settings.*FIELD = *number;
  return true;
}

// For an internal option, which keeps its own text.
template <int MINIMUM>
bool checkNumber(Parse&, const RString& value) {
  const std::optional<int> number = parseOptionNumber(value);
  return number && *number >= MINIMUM;
}

template <int Settings::*FIELD>
bool recordAllocations(Parse& parse, const RString& value) {
  if (!setNumber<FIELD, 0>(parse, value)) {
    return false;
  }
  parse.settings.allocationStartMode = AllocationMode::ExactStacks;
  return true;
}

template <int64_t CAPABILITY>
bool giveUp(Parse& parse, const RString&) {
  parse.capabilities.clear(CAPABILITY);
  return true;
}

template <PROBE_ACTIVITY_MODE MODE>
bool setProbeMode(Parse& parse, const RString& value) {
  parse.settings.namesProbes |= MODE == PROBE_ACTIVITY_MODE::On || MODE == PROBE_ACTIVITY_MODE::Auto;
  if (parse.apply) {
    Options::setProbeActivityMode(expandShortProbeName(value), MODE);
  }
  return true;
}

template <ExceptionMode MODE>
bool stopExceptions(Parse& parse, const RString&) {
  parse.status.clear(STATUS_EXCEPTION_TELEMETRY);
  parse.settings.exceptionMode = MODE;
  return true;
}

bool recordExceptions(Parse& parse, const RString&) {
  parse.status.set(STATUS_EXCEPTION_TELEMETRY);
  parse.settings.exceptionMode = ExceptionMode::Enabled;
  return true;
}

bool stopStackTelemetry(Parse& parse, const RString&) {
  parse.status.clear(STATUS_STACK_TELEMETRY);
  return true;
}

bool disableAll(Parse& parse, const RString&) {
  parse.capabilities.clear(CAP_INSTRUMENTATION_MASK);
  parse.status.clear(STATUS_STACK_TELEMETRY | STATUS_EXCEPTION_TELEMETRY);
  parse.settings.nativeWrappingOff = true;
  parse.settings.exceptionMode = ExceptionMode::Disabled;
  if (parse.apply) {
    Options::removeBuiltInProbes();
  }
  return true;
}

bool addTimerTrigger(Parse& parse, const RString& value, const char* action) {
  const int seconds = parseOptionNumber(value).value_or(0);
  if (seconds <= 0) {
    return false;
  }
  parse.settings.periodicTriggers.appendAll("TimerListener delay=", seconds, "s\n  ", action, '\n');
  return true;
}

bool addMemoryTimer(Parse& parse, const RString& value) {
  return addTimerTrigger(parse, value, "CaptureMemorySnapshot");
}

bool addPerformanceTimer(Parse& parse, const RString& value) {
  return addTimerTrigger(parse, value, "CapturePerformanceSnapshot");
}

bool setRepository(Parse& parse, const RString& value) {
  if (parse.apply && r_getenv(MIREVANTOR_REPOSITORY).isEmpty()) {
    r_setenv(MIREVANTOR_REPOSITORY, value);
  }
  return true;
}

bool setPorts(Parse& parse, const RString& value) {
  return parsePortOrRange(value, &parse.settings.minPort, &parse.settings.maxPort);
}

// A value that is no number has always stood for 0; the user hears of it.
bool setIdePort(Parse& parse, const RString& value) {
  const std::optional<int> port = parseOptionNumber(value);
  if (!port) {
    parse.settings.warnings.push(concat("'ideport' value ", value, " is not a decimal number, and 0 is used"));
  }
  parse.settings.idePort = port.value_or(0);
  return true;
}

// The logger set-up has passed over a value that it cannot use; the user hears of it.
bool checkLogFileSizeLimit(Parse& parse, const RString& value) {
  if (parseOptionNumber(value).value_or(0) < SMALLEST_LOG_FILE_SIZE_LIMIT) {
    parse.settings.warnings.push(
        concat("'log_file_size_limit' value ", value, " is ignored: it must be a decimal number above 10240"));
  }
  return true;
}

// Every "{...}" must be a macro: any other would reach the file's name as it stands. A '/' would put the snapshot
// into another directory than "dir=", or below it. The Java half makes the name, and a Java string would turn bytes
// that are not UTF-8 into U+FFFD.
bool setSnapshotNameFormat(Parse& parse, const RString& value) {
  if (value.contains("/") || !survivesJavaStrings(value.view())) {
    return false;
  }
  for (std::string_view rest = value.view(); rest.find('{') != std::string_view::npos;) {
    rest.remove_prefix(rest.find('{'));
    const size_t close = rest.find('}');
    if (close == std::string_view::npos ||
        std::ranges::find(SNAPSHOT_NAME_MACROS, rest.substr(0, close + 1)) == std::end(SNAPSHOT_NAME_MACROS)) {
      return false;
    }
    rest.remove_prefix(close + 1);
  }
  if (!value.isEmpty()) {
    parse.settings.snapshotNameFormat = value;
  }
  return true;
}

// No shell sees the option text, so "~" would name a directory in the working directory.
bool isUnexpandedHome(const RString& value) {
  return value.startsWith("~");
}

// The Java half makes the snapshots' paths, as for their names.
bool setSnapshotDirectory(Parse& parse, const RString& value) {
  if (isUnexpandedHome(value) || !survivesJavaStrings(value.view())) {
    return false;
  }
  parse.settings.snapshotDirectory = value;
  return true;
}

bool setTemporaryDirectory(Parse& parse, const RString& value) {
  if (isUnexpandedHome(value)) return false;
  parse.settings.tempDirectory = value;
  return true;
}

// Options::initializeLogger has passed over such values already.
bool checkLogDirectory(Parse&, const RString& value) {
  return !isUnexpandedHome(value);
}

bool checkSessionName(Parse&, const RString& value) {
  return isUsableSessionNamePattern(value);
}

bool addDebugSwitch(Parse& parse, const RString& value) {
  if (std::ranges::find(DEBUG_SWITCHES, value.view()) == std::end(DEBUG_SWITCHES)) {
    return false;
  }
  parse.settings.debugSwitches.push(value);
  parse.settings.debugAll |= value == "all";
  return true;
}

bool setTelemetryLimit(Parse& parse, const RString& value, int secondsPerUnit, const char* fault) {
  const int64_t seconds = int64_t{parseOptionNumber(value).value_or(0)} * secondsPerUnit;
  if (seconds < 1 || !std::in_range<int>(seconds)) {
    return false;
  }
  parse.settings.telemetryLimit = static_cast<int>(seconds);
  parse.telemetryLimitFault = fault;
  parse.telemetryLimitUnitSeconds = secondsPerUnit;
  return true;
}

bool setTelemetryHours(Parse& parse, const RString& value) {
  return setTelemetryLimit(parse, value, SECONDS_PER_HOUR, BAD_TELEMETRY_HOURS);
}

// These "points" are those of the default period, one a second: another period scales them like any time span.
bool setTelemetryPoints(Parse& parse, const RString& value) {
  return setTelemetryLimit(parse, value, 1, BAD_TELEMETRY_POINTS);
}

struct Key {
  const char* text;  // ends with '=' if a value follows; else it is the whole item
  bool (*read)(Parse& parse, const RString& value);
  const char* fault = nullptr;  // for a reader that can refuse the value
  int largest = 0;              // for a reader of a number: the largest that it takes
};

constexpr Key KEYS[] = {
    {"sampling", setFlag<&Settings::sampling>},
    {"tracing", setFlag<&Settings::tracing>},
    {"monitors", setFlag<&Settings::monitors>},
    {"alloceach=", recordAllocations<&Settings::allocationRecordEach>,
     "'alloceach' value is invalid (must be a number >= 0)", LARGEST_NUMBER},
    {"allocsizelimit=", recordAllocations<&Settings::allocationSizeLimit>,
     "'allocsizelimit' value is invalid (must be a number >= 0)", LARGEST_NUMBER},
    {"exceptions=on", recordExceptions},
    {"exceptions=off", stopExceptions<ExceptionMode::Enabled>},
    {"exceptions=disable", stopExceptions<ExceptionMode::Disabled>},
    {"sampling_settings_path=", setText<&Settings::samplingSettingsPath>},
    {"tracing_settings_path=", setText<&Settings::tracingSettingsPath>},

    {"dir=", setSnapshotDirectory,
     "'dir' value is invalid (a leading '~' is not expanded: give the home directory's path; and the path must be "
     "UTF-8 text, which is what a Java string keeps)"},
    {"snapshot_name_format=", setSnapshotNameFormat,
     "'snapshot_name_format' value is invalid (it names a file in the directory of 'dir=', so it holds no '/'; its "
     "macros are {sessionname} and {date}, and a '{' begins one; it must be UTF-8 text)"},
    {"onexit=snapshot", setFlag<&Settings::snapshotOnExit>},
    {"periodicmem=", addMemoryTimer, "'periodicmem' value is invalid (should be positive)", LARGEST_NUMBER},
    {"periodicperf=", addPerformanceTimer, "'periodicperf' value is invalid (should be positive)", LARGEST_NUMBER},
    {"triggers=", setText<&Settings::triggersPath>},

    {"probe_on=", setProbeMode<PROBE_ACTIVITY_MODE::On>},
    {"probe_off=", setProbeMode<PROBE_ACTIVITY_MODE::Off>},
    {"probe_auto=", setProbeMode<PROBE_ACTIVITY_MODE::Auto>},
    {"probe_disable=", setProbeMode<PROBE_ACTIVITY_MODE::Disabled>},

    {"probetablelengthlimit=", setNumber<&Settings::probeTableLengthLimit, 1>,
     "'probetablelengthlimit' value is invalid (should be positive)", LARGEST_NUMBER},
    {"deadthreadlimit=", setNumber<&Settings::deadThreadLimit, 1>,
     "'deadthreadlimit' value is invalid (should be positive)", LARGEST_NUMBER},
    {"telemetrylimit=", setTelemetryHours, BAD_TELEMETRY_HOURS, LARGEST_NUMBER / SECONDS_PER_HOUR},
    {"telemetry_point_limit=", setTelemetryPoints, BAD_TELEMETRY_POINTS, LARGEST_NUMBER},
    {"telemetryperiod=", setNumber<&Settings::telemetryPeriodMs, 0>, "telemetry period is invalid", LARGEST_NUMBER},

    {"disabletracing", giveUp<CAP_CPU_TRACING>},
    {"disablealloc", giveUp<CAP_ALLOCATION_INSTRUMENTATION>},
    {"disableexceptiontelemetry", stopExceptions<ExceptionMode::Disabled>},
    {"disablestacktelemetry", stopStackTelemetry},
    {"disableoomedumper", setFlag<&Settings::oomeDumperOff>},
    {"disableall", disableAll},

    {"tmpdir=", setTemporaryDirectory,
     "'tmpdir' value is invalid (a leading '~' is not expanded: give the home directory's path)"},
    {"profiler_dir=", setText<&Settings::profilerDirectory>},
    {"repository=", setRepository},
    {"port=", setPorts, "'port' value is invalid", LARGEST_PORT},
    {"ideport=", setIdePort},
    {"withdebugger", setFlag<&Settings::withDebugger>},
    {"debug=", addDebugSwitch,
     "'debug' value is invalid (the switches are all, bci, bci_times, intrinsic_candidates, alloc_stats, filters, "
     "tracing and progress)"},

    // Options::initializeLogger has acted on these before the first log line.
    {"sessionname=", checkSessionName,
     "'sessionname' value is invalid (it names logs and snapshots, so with its variables it must be UTF-8 text, which "
     "is what a Java string keeps)"},
    {"logdir=", checkLogDirectory,
     "'logdir' value is invalid (a leading '~' is not expanded: give the home directory's path)"},
    {"united_log", readElsewhere},
    {"log_sys_time", readElsewhere},
    {"log_file_size_limit=", checkLogFileSizeLimit},
    {"quiet", readElsewhere},
};

// Internal options are read where they are used, and most readers fall back on a default for a value that they cannot
// use. These go to the JVM as they are, and one that it refused would end the process when recording starts.
constexpr Key INTERNAL_NUMBERS[] = {
    {"_heap_sampling_interval=", checkNumber<0>, "'_heap_sampling_interval' value is invalid (must be a number >= 0)",
     LARGEST_NUMBER},
};

// The item's value, which is empty for a flag; nothing if the item has another key.
std::optional<RString> match(const Key& key, const RString& item) {
  if (std::string_view(key.text).ends_with('=')) {
    return getOptionValue(item, key.text);
  }
  return item == key.text ? std::optional(RString()) : std::nullopt;
}

// Decimal digits only, for a number above the largest.
bool isWholeNumberAbove(std::string_view text, int largest) {
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  int64_t number = 0;
  for (const char digit : text) {
    number = number * 10 + (digit - '0');
    if (number > largest) {
      return true;
    }
  }
  return false;
}

// A number too large passes a test of "at least"; the user needs to learn what it fails.
RString describeFault(const Key& key, const RString& value) {
  if (key.largest > 0 && isWholeNumberAbove(value.view(), key.largest)) {
    return concat(key.fault, "; the largest that fits is ", key.largest);
  }
  return key.fault;
}

// Such a value has always been taken as it stands, which no user means: the user hears of it.
void warnOfMalformedQuoting(Parse& parse, const Key& key, const RString& value) {
  if (value.view().starts_with(QUOTED_MARKER)) {
    const std::string_view name(key.text, std::string_view(key.text).size() - 1);
    parse.settings.warnings.push(concat("'", name, "' value ", value,
                                        " is not quoted as two hexadecimal digits for each byte, and is taken as it "
                                        "stands"));
  }
}

RString readItem(Parse& parse, const RString& item) {
  if (item.startsWith("_")) {
    parse.settings.internalOptions.push(item);
    for (const Key& key : INTERNAL_NUMBERS) {
      if (const std::optional<RString> value = match(key, item); value && !key.read(parse, *value)) {
        return describeFault(key, *value);
      }
    }
    return {};
  }
  for (const Key& key : KEYS) {
    if (const std::optional<RString> value = match(key, item)) {
      warnOfMalformedQuoting(parse, key, *value);
      return key.read(parse, *value) ? RString() : describeFault(key, *value);
    }
  }
  return item;
}

bool convertTelemetryLimitToPoints(Settings& settings) {
  if (settings.telemetryPeriodMs == 0) {
    return true;
  }
  const int64_t points = int64_t{settings.telemetryLimit} * MS_PER_SECOND / settings.telemetryPeriodMs;
  if (!std::in_range<int>(points)) {
    return false;
  }
  settings.telemetryLimit = std::max(static_cast<int>(points), 1);
  return true;
}

RString finish(Parse& parse) {
  Settings& settings = parse.settings;
  if (settings.tracing && settings.sampling) {
    return "'tracing' cannot be used in combination with 'sampling'";
  }
  if (settings.allocationStartMode != AllocationMode::None && !parse.capabilities.has(CAP_ALLOCATION_RECORDING_MASK)) {
    return "'alloc*' options cannot be used in combination with 'disablealloc' or 'disableall'";
  }
  if (parse.capabilities.has(CAP_HEAP_SAMPLING)) {
    parse.capabilities.clear(CAP_ALLOCATION_INSTRUMENTATION);
  }
  if (settings.tracing && parse.tracingUnavailable) {
    return "'tracing' is not available: this library cannot trace the CPU; use 'sampling'";
  }
  if (settings.tracing && !parse.capabilities.has(CAP_CPU_TRACING)) {
    return "'tracing' cannot be used in combination with 'disabletracing'";
  }
  if (convertTelemetryLimitToPoints(settings)) {
    return "";
  }
  // A short period makes many points of a span: the limit fitted, its points do not.
  const int64_t largest =
      int64_t{LARGEST_NUMBER} * settings.telemetryPeriodMs / MS_PER_SECOND / parse.telemetryLimitUnitSeconds;
  return concat(parse.telemetryLimitFault, "; with 'telemetryperiod' ", settings.telemetryPeriodMs,
                " the largest that fits is ", largest);
}

}  // namespace

RString parseOptionItems(const RString& text, StartupSettings& settings, StateWord& capabilities, bool apply,
                         int* refusedItem) {
  StateWord discardedStatus(INITIAL_STATUS);
  Parse parse{settings, capabilities, apply ? ourStatus : discardedStatus, apply, !capabilities.has(CAP_CPU_TRACING)};
  const RVectorSafe<RString> items = splitOptionItems(text);
  for (int i = 0; i < items.size(); i++) {
    RString fault = readItem(parse, items[i]);
    if (!fault.isEmpty()) {
      if (refusedItem != nullptr) {
        *refusedItem = i;
      }
      return fault;
    }
  }
  return finish(parse);
}

bool isKeyWithoutValue(const RString& item) {
  const RString withEquals = concat(item, '=');
  return std::ranges::any_of(KEYS,
                             [&](const Key& key) { return std::string_view(key.text).starts_with(withEquals.view()); });
}
