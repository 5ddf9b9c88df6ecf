#include "options/Triggers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::literals;

// "periodMs:PH ..." of the timers, P for a performance capture and H for one with the heap, then "| first-last ..." of
// the triggers passed over.
std::string describe(const Triggers& triggers) {
  std::string text;
  for (const TimerTrigger& timer : triggers.timers) {
    text += std::to_string(timer.periodMs) + ':';
    for (const TriggeredCapture capture : timer.captures) text += capture == TriggeredCapture::WithHeap ? 'H' : 'P';
    text += ' ';
  }
  text += '|';
  for (const LineSpan& span : triggers.passedOver) {
    text += ' ' + std::to_string(span.first) + '-' + std::to_string(span.last);
  }
  return text;
}

TEST(Triggers, RunOnlyTimersWhoseActionsAreAllCaptures) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "|"},
      {"\n# TimerListener delay=1s\n \t\n", "|"},
      {"TimerListener delay=30s\n  CapturePerformanceSnapshot\n", "30000:P |"},
      {"TimerListener delay=2s\n  CaptureMemorySnapshot\n\tCapturePerformanceSnapshot", "2000:HP |"},
      // Trimmed; comments and blank lines inside a trigger belong to none.
      {"TimerListener delay=1s  \r\n\r\n  # note\r  CaptureMemorySnapshot \r\n", "1000:H |"},
      {"TimerListener delay=2147483647s\n CaptureMemorySnapshot\n", "2147483647000:H |"},
      // Files that a crash or a writer that sets the length first left padded with zero bytes.
      {"TimerListener delay=1s\0\n\0\0  CaptureMemorySnapshot\0\0\n\0\0\0"sv, "1000:H |"},
      {"TimerListener delay=+7s\n  CaptureMemorySnapshot\n", "7000:H |"},
      // An indented first line begins a trigger, of no known event.
      {"  CaptureMemorySnapshot\nTimerListener delay=1s\n  CaptureMemorySnapshot\n", "1000:H | 1-1"},
      {"TimerListener delay=1s\n", "| 1-1"},
      {"TimerListener delay=1s\n  CaptureMemorySnapshot\n  CaptureThreadDump\n", "| 1-3"},
      {"TimerListener delay=1s\nCaptureMemorySnapshot\n", "| 1-1 2-2"},
      {"TimerListener delay=0s\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay=-5s\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay=2147483648s\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay= 5s\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay=5\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay=5\0s\n  CaptureMemorySnapshot\n"sv, "| 1-2"},
      {"TimerListener delay=5\0 hours and more, hence no seconds\n  CaptureMemorySnapshot\n"sv, "| 1-2"},
      {"TimerListener delay=+s\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay=+-5s\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay=++5s\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay=5m\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"timerlistener delay=5s\n  CaptureMemorySnapshot\n", "| 1-2"},
      {"TimerListener delay=5s\n  capturememorysnapshot\n", "| 1-2"},
      {"TimerListener delay=5s\n  CaptureMemorySnapshot\0 and a thread dump\n"sv, "| 1-2"},
      {"MethodListener\n  CaptureMemorySnapshot\nTimerListener delay=3s\n  CapturePerformanceSnapshot\n"
       "TimerListener delay=4s\n  CaptureMemorySnapshot\n",
       "3000:P 4000:H | 1-2"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(describe(parseTriggers(RString(text))), expected) << text;
  }
}

}  // namespace
