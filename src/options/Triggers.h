#pragma once

#include <cstdint>

#include "foundation/CommonUtils.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"

// The triggers of a trigger text: the one rule of which of them run. An unindented line names an event and the
// indented lines below it its actions; blank lines and lines that begin with '#' are ignored, and a first line that is
// indented begins a trigger too. Lines end at "\r\n", "\n" or "\r", and are trimmed of the bytes 0 to 32. The one event
// is a timer, "TimerListener delay=<seconds>s" with from 1 to 2147483647 decimal seconds, '+' before them or not, and
// the actions are "CapturePerformanceSnapshot" and "CaptureMemorySnapshot". A trigger of any other event or action, or
// of no action, is passed over.
// No state; any thread.

// The flags of the Java half's capture.
enum class TriggeredCapture : int64_t { Performance = 0, WithHeap = 1 };

struct TimerTrigger {
  int64_t periodMs;
  RVector<TriggeredCapture> captures;  // in the order of the text, taken one after the other
};

struct Triggers {
  RVector<TimerTrigger> timers;  // those that run, in the order of the text
  RVector<LineSpan> passedOver;  // where the others stand, counted from 1: all that may be logged of them, since the
                                 // text may be any file that the user can read
};

Triggers parseTriggers(const RString& text);
