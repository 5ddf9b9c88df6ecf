#include "threads/CpuSettings.h"

#include "foundation/CommonUtils.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/NumberTexts.h"

SamplingSettings& ourSamplingSettings = immortal<SamplingSettings>();
TracingSettings& ourTracingSettings = immortal<TracingSettings>();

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

// Calls apply(key, value) for every line that has a '=', and answers the lines that it applied, each with a line
// feed, in their order.
template <typename Apply>
RString forEachSetting(const RString& text, Apply apply) {
  RVectorSafe<RString> lines;
  splitConfigFile(&lines, text);
  RString applied;
  for (const RString& line : lines) {
    const int equalsSign = line.indexOf('=');
    if (equalsSign >= 0 && apply(line.substring(0, equalsSign), line.substring(equalsSign + 1))) {
      applied.appendAll(line, '\n');
    }
  }
  return applied;
}

template <typename Settings>
RString replaceSettings(Settings& settings, const RString& text) {
  settings.addFromText(Settings::DEFAULT_TEXT);
  settings.wallTimePatterns.clear();
  return settings.addFromText(text);
}

// Only the settings understood: the text may be any file that a link leads to, and the log is for others to read.
RString describeSource(const RString& text, const RString& applied, const char* defaultText) {
  return text.isEmpty() || text == defaultText ? RString(" (default)") : concat('\n', applied);
}

}  // namespace

RString SamplingSettings::addFromText(const RString& text) {
  return forEachSetting(text, [this](const RString& key, const RString& value) {
    if (key == "walltime") {
      wallTimePatterns.push(value);
      return true;
    }
    if (key == "sampling_period_ms") {
      const int period = parseSaturatedInt(value).value_or(0);
      if (period >= 1) periodMs = period;
      return period >= 1;
    }
    return false;
  });
}

RString SamplingSettings::setFromText(const RString& text) {
  RString applied = replaceSettings(*this, text);
  Logger::message(
      concat("SamplingSettings: sampling_period_ms = ", periodMs.get(), describeSource(text, applied, DEFAULT_TEXT)));
  return applied;
}

RString TracingSettings::addFromText(const RString& text) {
  return forEachSetting(text, [this](const RString& key, const RString& value) {
    if (key == "walltime") {
      wallTimePatterns.push(value);
    } else if (key == "adaptive") {
      if (value != "true" && value != "false") return false;
      adaptive = value == "true";
    } else if (key == "adaptive_min_method_invocation_count") {
      adaptiveMinMethodInvocationCount = parseSaturatedInt(value).value_or(0);
    } else if (key == "adaptive_max_average_method_time_ns") {
      adaptiveMaxAverageMethodTimeNs = parseSaturatedInt(value).value_or(0);
    } else if (key == "adaptive_min_method_time_percent") {
      adaptiveMinMethodTimePercent = RString::parseDouble(value.c_str());
    } else {
      return false;
    }
    return true;
  });
}

RString TracingSettings::setFromText(const RString& text) {
  RString applied = replaceSettings(*this, text);
  Logger::message(concat("TracingSettings: a=", adaptive ? '1' : '0', " min_cnt=", adaptiveMinMethodInvocationCount,
                         " max_avg=", adaptiveMaxAverageMethodTimeNs, " min_%=",
                         doubleToString(adaptiveMinMethodTimePercent, 3), describeSource(text, applied, DEFAULT_TEXT)));
  return applied;
}
