#include "options/Triggers.h"

#include <charconv>
#include <optional>

namespace {

constexpr std::string_view TIMER_EVENT = "TimerListener delay=";
constexpr int64_t MS_PER_SECOND = 1000;

// The bytes 0 to 32. Zero bytes are blank too: a crash, or a writer that sets a file's length before it writes, can
// leave a triggers file padded with them.
bool isBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trim(std::string_view line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  return line;
}

// A trigger's trimmed lines, the event first.
struct TriggerLines {
  RVectorSafe<RString> lines;
  LineSpan span;
};

RVector<TriggerLines> splitIntoTriggers(std::string_view text) {
  RVector<TriggerLines> triggers;
  forEachLine(text, [&](std::string_view line, int number) {
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.starts_with('#')) return;
    if (triggers.isEmpty() || !isBlank(line.front())) triggers.push({{}, {number, number}});
    TriggerLines& trigger = triggers.peek();
    trigger.lines.push(RString(trimmed));
    trigger.span.last = number;
  });
  return triggers;
}

std::optional<int64_t> parsePeriodMs(const RString& event) {
  const std::string_view text = event.view();
  if (!text.starts_with(TIMER_EVENT) || !text.ends_with('s')) return std::nullopt;
  std::string_view seconds = text.substr(TIMER_EVENT.size(), text.size() - TIMER_EVENT.size() - 1);
  // A sign is taken: triggers files that have always run may write "+30s".
  if (seconds.starts_with('+')) seconds.remove_prefix(1);
  int number = 0;
  const auto [stop, failure] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), number);
  if (failure != std::errc() || stop != seconds.data() + seconds.size() || number < 1) return std::nullopt;
  return number * MS_PER_SECOND;
}

// By all the bytes: a zero byte ends no action.
std::optional<TriggeredCapture> parseCapture(std::string_view action) {
  if (action == "CapturePerformanceSnapshot") return TriggeredCapture::Performance;
  if (action == "CaptureMemorySnapshot") return TriggeredCapture::WithHeap;
  return std::nullopt;
}

std::optional<TimerTrigger> parseTimer(const RVectorSafe<RString>& lines) {
  const std::optional<int64_t> periodMs = parsePeriodMs(lines[0]);
  if (!periodMs || lines.size() < 2) return std::nullopt;
  TimerTrigger timer{*periodMs, {}};
  for (int i = 1; i < lines.size(); i++) {
    const std::optional<TriggeredCapture> capture = parseCapture(lines[i].view());
    if (!capture) return std::nullopt;
    timer.captures.push(*capture);
  }
  return timer;
}

}  // namespace

Triggers parseTriggers(const RString& text) {
  Triggers triggers;
  for (const TriggerLines& trigger : splitIntoTriggers(text.view())) {
    if (std::optional<TimerTrigger> timer = parseTimer(trigger.lines)) {
      triggers.timers.push(std::move(*timer));
    } else {
      triggers.passedOver.push(trigger.span);
    }
  }
  return triggers;
}
