/*
 * Turns "key=value" texts into the sampling and tracing settings. Both kinds share one line loop,
 * forEachSetting(), which hands each pair to a lambda of the settings object and sorts the lines
 * by the outcome. setFromText() starts from the defaults, lays the text over them, logs the values
 * that result and answers the lines that took effect. Wall-time patterns are only checked and
 * stored as text here; Filter::reloadFilters() has to run afterwards to make filters of them.
 */
#include "threads/CpuSettings.h"

#include "foundation/CommonUtils.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/NumberTexts.h"
#include "options/OptionValues.h"
#include "threads/Filter.h"

SamplingSettings& ourSamplingSettings = immortal<SamplingSettings>();
TracingSettings& ourTracingSettings = immortal<TracingSettings>();

// The patterns in this text count only when it is itself the text given to setFromText(): as a
// base for another text, replaceSettings() drops them.
const char* const SamplingSettings::DEFAULT_TEXT =
    "walltime=java.io.RandomAccessFile : readBytes(byte[], int, int)\n"
    "walltime=java.io.RandomAccessFile : read()\n"
    "walltime=java.io.RandomAccessFile : write(int)\n"
    "walltime=java.io.RandomAccessFile : writeBytes(byte[], int, int)\n"
    "walltime=java.net.SocketInputStream : socketRead0(java.io.FileDescriptor, byte[], int, int, int)\n"
    "walltime=java.net.SocketOutputStream : socketWrite0(java.io.FileDescriptor, byte[], int, int)\n"
    "walltime=java.lang.Thread : sleep(*)\n"
    "\n"
    "sampling_period_ms=20\n";

const char* const TracingSettings::DEFAULT_TEXT =
    "walltime=*\n"
    "adaptive=true\n"
    "adaptive_min_method_invocation_count=20000\n"
    "adaptive_max_average_method_time_ns=1000\n"
    "adaptive_min_method_time_percent=0.1\n";

namespace {

constexpr const char* WALL_TIME = "walltime";

// Ignored: a value for which the settings have always kept the one before.
enum class Outcome { Applied, InvalidPattern, InvalidPeriod, UnknownKey, Ignored };

// Hands apply(key, value) every line that has a '='; one with none is a line of no known key.
template <typename Apply>
AppliedSettings forEachSetting(const RString& text, Apply apply) {
  RVectorSafe<RString> lines;
  RVector<int> numbers;
  splitConfigFile(&lines, &numbers, text);
  AppliedSettings result;
  for (int i = 0; i < lines.size(); i++) {
    // Split at the first '=', so a value may itself contain one. Nothing is trimmed here:
    // "adaptive =true" has the key "adaptive ", which no comparison matches.
    const int equalsSign = lines[i].indexOf('=');
    const Outcome outcome = equalsSign < 0
                                ? Outcome::UnknownKey
                                : apply(lines[i].substring(0, equalsSign), lines[i].substring(equalsSign + 1));
    switch (outcome) {
      case Outcome::Applied:
        result.lines.appendAll(lines[i], '\n');
        break;
      case Outcome::InvalidPattern:
        result.invalidPatterns.push(numbers[i]);
        break;
      case Outcome::InvalidPeriod:
        result.invalidPeriods.push(numbers[i]);
        break;
      case Outcome::UnknownKey:
        result.unknownKeys.push(numbers[i]);
        break;
      // Leaves no trace in the result, neither among the applied lines nor among the numbers.
      case Outcome::Ignored:
        break;
    }
  }
  return result;
}

Outcome addWallTimePattern(RVectorSafe<RString>& patterns, const RString& value) {
  if (!isFilterPattern(value)) return Outcome::InvalidPattern;
  patterns.push(value);
  return Outcome::Applied;
}

template <typename Settings>
AppliedSettings replaceSettings(Settings& settings, const RString& text) {
  // The defaults come first so that a key absent from the text falls back to its default and not
  // to the value of an earlier text. With a sampling period of 50 in force, a text of only
  // "walltime=*" brings it back to 20 and leaves "*" as the sole pattern.
  settings.addFromText(Settings::DEFAULT_TEXT);
  settings.wallTimePatterns.clear();
  return settings.addFromText(text);
}

// Only the settings understood: the text may be any file that a link leads to, and the log is for others to read.
RString describeSource(const RString& text, const AppliedSettings& applied, const char* defaultText) {
  return text.isEmpty() || text == defaultText ? RString(" (default)") : concat('\n', applied.lines);
}

void logPassedOver(const AppliedSettings& applied) {
  if (!applied.invalidPatterns.isEmpty()) {
    Logger::message(
        concat("warning: invalid walltime patterns passed over: ", describeLineNumbers(applied.invalidPatterns)));
  }
  if (!applied.invalidPeriods.isEmpty()) {
    Logger::message(
        concat("warning: invalid sampling_period_ms values passed over: ", describeLineNumbers(applied.invalidPeriods),
               "; a period is a number of milliseconds from 1 to 2147483647"));
  }
  if (!applied.unknownKeys.isEmpty()) {
    Logger::message(
        concat("warning: settings lines of no known key passed over: ", describeLineNumbers(applied.unknownKeys),
               "; a setting is KEY=VALUE, with nothing between the key and its '='"));
  }
}

}  // namespace

AppliedSettings SamplingSettings::addFromText(const RString& text) {
  return forEachSetting(text, [this](const RString& key, const RString& value) {
    if (key == WALL_TIME) return addWallTimePattern(wallTimePatterns, value);
    if (key == "sampling_period_ms") {
      // As an option's number: one that does not fit is no number, where the nearest int would be 24 days.
      const std::optional<int> period = parseOptionNumber(value);
      // Returning before the assignment keeps the period in force: after a line with 50, a line
      // with 0 or 2147483648 changes nothing.
      if (!period || *period < 1) return Outcome::InvalidPeriod;
      periodMs = *period;
      return Outcome::Applied;
    }
    return Outcome::UnknownKey;
  });
}

RString SamplingSettings::setFromText(const RString& text) {
  AppliedSettings applied = replaceSettings(*this, text);
  Logger::message(
      concat("SamplingSettings: sampling_period_ms = ", periodMs.get(), describeSource(text, applied, DEFAULT_TEXT)));
  logPassedOver(applied);
  // Moved out last, since describeSource() still reads the lines; without std::move a member would
  // be copied.
  return std::move(applied.lines);
}

AppliedSettings TracingSettings::addFromText(const RString& text) {
  return forEachSetting(text, [this](const RString& key, const RString& value) {
    if (key == WALL_TIME) return addWallTimePattern(wallTimePatterns, value);
    if (key == "adaptive") {
      // Only the exact lower-case words count. For "TRUE" the earlier value stays, which under
      // setFromText() is the default, true, unless a line above changed it.
      if (value != "true" && value != "false") return Outcome::Ignored;
      adaptive = value == "true";
    } else if (key == "adaptive_min_method_invocation_count") {
      // Unlike the sampling period, a number too large for an int is brought to the limit, and a
      // value that yields none becomes 0; either way the line counts as applied.
      adaptiveMinMethodInvocationCount = parseSaturatedInt(value).value_or(0);
    } else if (key == "adaptive_max_average_method_time_ns") {
      adaptiveMaxAverageMethodTimeNs = parseSaturatedInt(value).value_or(0);
    } else if (key == "adaptive_min_method_time_percent") {
      adaptiveMinMethodTimePercent = RString::parseDouble(value.c_str());
    } else {
      return Outcome::UnknownKey;
    }
    return Outcome::Applied;
  });
}

RString TracingSettings::setFromText(const RString& text) {
  AppliedSettings applied = replaceSettings(*this, text);
  Logger::message(concat("TracingSettings: a=", adaptive ? '1' : '0', " min_cnt=", adaptiveMinMethodInvocationCount,
                         " max_avg=", adaptiveMaxAverageMethodTimeNs, " min_%=",
                         doubleToString(adaptiveMinMethodTimePercent, 3), describeSource(text, applied, DEFAULT_TEXT)));
  logPassedOver(applied);
  return std::move(applied.lines);
}
