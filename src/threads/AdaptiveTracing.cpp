/*
 * Adds up calls and time per method, and at intervals judges whether the method should go on being
 * traced. One that is quick per call, yet takes a noticeable share of the tracing time, is
 * flagged, and then the methods in the frame trees below it. Clearing the statistics leaves those
 * flags as they are.
 */
#include "threads/AdaptiveTracing.h"

#include <climits>

#include "db/RMethod.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/NumberTexts.h"
#include "options/RecordingState.h"
#include "platform/UptimeProvider.h"
#include "threads/CpuSettings.h"
#include "threads/RFrameStorage.h"
#include "threads/Tracing.h"

namespace {

// With a minimum of 1000 calls, a method is judged at calls 1000, 33,768, 66,536 and so on.
constexpr int CALLS_BETWEEN_CHECKS = 32768;

// By method, and of one size. They grow only with tracing: reserved in advance for a million methods, they took 12 MB
// of address space from every JVM, which under "ulimit -v" may be what a snapshot or HotSpot itself lacks.
RVector<int>& ourAdaptiveTracingMethodInvocationCounts = immortal<RVector<int>>();
RVector<int64_t>& ourAdaptiveTracingMethodTimesNs = immortal<RVector<int64_t>>();

void logExclusion(const char* reason, int method) {
  if (!isTracingDebugEnabled()) return;
  Logger::message(concat("adaptive_filter: ", reason, RFrameStorage::getMethodDescription(method)));
}

void setFlags(int method, int flags) {
  RMethod::changeFlags(*notNull(ourMethodTable->findRow(method)), flags);
}

// Calls made by an excluded method would be charged to its caller as if that had made them.
void excludeCallees(int method) {
  RVector<int> pending;
  ourFrameTable->forEachRow([&](int frame, const FrameRecord&) {
    // A recursive frame lies below one that is not.
    if (RFrameStorage::getMethod(frame) == method && !RFrameStorage::isRecursive(frame)) pending.push(frame);
  });

  // Walks each subtree with a stack of its own instead of recursion, so deep call trees cannot
  // exhaust the thread's stack. Children are visited even if the frame's own method is left
  // unflagged.
  while (!pending.isEmpty()) {
    const int frame = pending.pop();
    const int callee = RFrameStorage::getMethod(frame);
    if (!methodHasFlag(callee, METHOD_EXCLUDED_BY_ADAPTIVE_TRACING | METHOD_NEVER_EXCLUDED)) {
      logExclusion("(exclude callee) ", callee);
      setFlags(callee, METHOD_EXCLUDED_BY_ADAPTIVE_TRACING | METHOD_EXCLUDED_AS_CALLEE);
    }
    for (int child = RFrameStorage::getRow(frame).myFirstChild; child > 0;) {
      pending.push(child);
      child = RFrameStorage::getRow(child).myNextSibling;
    }
  }
}

// Both tests must hold. A million calls that total 500,000,000 ns average 500 ns, and after 10 s
// of tracing they make up 5 percent. The method is excluded if 500 is below the average limit and
// 5 is above the minimum share; equality excludes in neither test.
[[gnu::cold]] void considerExclusion(int method, int count, int64_t totalNs) {
  const int64_t averageNs = totalNs / count;
  if (averageNs >= ourTracingSettings.adaptiveMaxAverageMethodTimeNs) return;

  const int64_t tracingTimeNs = ourUptimeProvider.getUptimeNs() - ourCpuProfilingStartNs;
  // Keeps a zero or negative time from reaching the division below.
  if (tracingTimeNs <= 0) return Logger::message(concat("adaptive_filter: warning: tracingTimeNs=", tracingTimeNs));
  const double percent = static_cast<double>(totalNs) / static_cast<double>(tracingTimeNs) * 100.0;
  const bool isNoticeable = ourTracingSettings.adaptiveMinMethodTimePercent < percent;
  if (!isNoticeable || methodHasFlag(method, METHOD_NEVER_EXCLUDED)) return;
  if (methodHasFlag(method, METHOD_EXCLUDED_BY_ADAPTIVE_TRACING)) return logExclusion("(already excluded) ", method);

  if (isTracingDebugEnabled()) {
    Logger::message(concat("adaptive_filter: ", RFrameStorage::getMethodDescription(method), "\n  cnt=", count,
                           " avg_ns=", averageNs, " time_ns=", totalNs, " (", doubleToString(percent, 3),
                           "% at tracing_time_ms=", tracingTimeNs / NS_PER_MS, ')'));
  }
  setFlags(method, METHOD_EXCLUDED_BY_ADAPTIVE_TRACING);
  excludeCallees(method);
}

}  // namespace

void addAdaptiveTracingCall(int method, int64_t timeNs) {
  if (!ourTracingSettings.adaptive) return;
  if (method >= ourAdaptiveTracingMethodInvocationCounts.size()) {
    // The times grow first, because the size of the counts decides whether to grow: the times are
    // then at least as long whenever an index passes the check.
    ourAdaptiveTracingMethodTimesNs.resize(method + 1);
    ourAdaptiveTracingMethodInvocationCounts.resize(method + 1);
  }

  int& count = ourAdaptiveTracingMethodInvocationCounts[method];
  // A full counter stops the time as well, so that the two still belong to the same calls and the
  // count cannot overflow.
  if (count == INT_MAX) return;
  count++;
  const int64_t totalNs = ourAdaptiveTracingMethodTimesNs[method] += timeNs;

  const int64_t callsPastMinimum = int64_t{count} - ourTracingSettings.adaptiveMinMethodInvocationCount;
  if (callsPastMinimum >= 0 && callsPastMinimum % CALLS_BETWEEN_CHECKS == 0) considerExclusion(method, count, totalNs);
}

void clearAdaptiveTracingStatistics() {
  ourAdaptiveTracingMethodInvocationCounts.clear();
  ourAdaptiveTracingMethodTimesNs.clear();
}
