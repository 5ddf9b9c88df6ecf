#include "options/Triggers.h"

#include <optional>

#include "options/OptionValues.h"

namespace {

constexpr std::string_view TIMER_EVENT = "TimerListener delay=";
constexpr int64_t MS_PER_SECOND = 1000;

// A trigger's trimmed lines, the event first.
struct TriggerLines {
  RVectorSafe<RString> lines;
  LineSpan span;
};

RVector<TriggerLines> splitIntoTriggers(std::string_view text) {
  RVector<TriggerLines> triggers;
  forEachLine(text, [&](std::string_view line, int number) {
    RString trimmed = RString(line).trim();
    if (trimmed.isEmpty() || trimmed.startsWith("#")) return;
    const bool isIndented = !line.starts_with(trimmed.view());
    if (triggers.isEmpty() || !isIndented) triggers.push({{}, {number, number}});
    TriggerLines& trigger = triggers.peek();
    trigger.lines.push(std::move(trimmed));
    trigger.span.last = number;
  });
  return triggers;
}

std::optional<int64_t> parsePeriodMs(const RString& event) {
  const std::string_view text = event.view();
  if (!text.starts_with(TIMER_EVENT) || !text.ends_with('s')) return std::nullopt;
  const std::string_view seconds = text.substr(TIMER_EVENT.size(), text.size() - TIMER_EVENT.size() - 1);
  const std::optional<int> number = parseOptionNumber(RString(seconds));
  if (!number || *number < 1) return std::nullopt;
  return *number * MS_PER_SECOND;
}

std::optional<TriggeredCapture> parseCapture(const RString& action) {
  if (action == "CapturePerformanceSnapshot") return TriggeredCapture::Performance;
  if (action == "CaptureMemorySnapshot") return TriggeredCapture::WithHeap;
  return std::nullopt;
}

std::optional<TimerTrigger> parseTimer(const RVectorSafe<RString>& lines) {
  const std::optional<int64_t> periodMs = parsePeriodMs(lines[0]);
  if (!periodMs || lines.size() < 2) return std::nullopt;
  TimerTrigger timer{*periodMs, {}};
  for (int i = 1; i < lines.size(); i++) {
    const std::optional<TriggeredCapture> capture = parseCapture(lines[i]);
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
