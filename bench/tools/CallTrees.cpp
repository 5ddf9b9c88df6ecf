// Times the replay and the call trees without a JVM. Prints "<figure> <nanoseconds>" lines.

#include <cstdio>

#include "db/RMethod.h"
#include "options/AgentState.h"
#include "platform/Clocks.h"
#include "threads/DatabaseCreation.h"
#include "threads/Filter.h"
#include "threads/ThreadInfo.h"
#include "threads/Tracing.h"

namespace {

int method(const RString& name) {
  return RMethod::getByName("bench.Methods", name, "()", "void", "", false);
}

// Measures the CPU time of this thread, not elapsed time, so waiting does not count. A body that
// uses 250,000,000 ns for 5,000,000 operations prints 50.0.
template <typename Body>
void report(const char* figure, int operations, Body body) {
  const int64_t startNs = getCurrentThreadCpuTimeNs();
  body();
  std::printf("%s %.1f\n", figure, static_cast<double>(getCurrentThreadCpuTimeNs() - startNs) / operations);
}

// Makes every child of one parent as a node and as a frame, then finds each again.
void measureWideFrame(const char* figure, ThreadInfo& thread, int children) {
  // The methods are named before the clock starts, which keeps the cost of naming them out of the
  // figure.
  RVector<int> methods;
  for (int i = 0; i < children; i++) methods.push(method(concat('m', i)));
  const int parent = thread.nodeTree().getChildNode(0, method(figure));

  // The figure is per child and covers both passes: making its node and frame, and then one lookup
  // of each.
  report(figure, children, [&] {
    for (const int child : methods) thread.getFrameFromNode(thread.nodeTree().getChildNode(parent, child));
    for (const int child : methods) {
      thread.nodeTree().getChildNode(parent, child);
      RFrameStorage::getChild(thread.getFrameFromNode(parent), child);
    }
  });
}

void measureTracedCalls(ThreadInfo& thread) {
  constexpr int CALLS = 5'000'000;
  const RString settings = "walltime=*\nadaptive_max_average_method_time_ns=0";
  readCpuProfilingSettingsAndReloadFilters(CpuMode::Tracing, &settings);
  enterCpuMode(CpuMode::Tracing);
  const int callee = method("callee");
  const int generation = ourCpuTracingGeneration;
  // The caller is entered and never exited, so it stays open around all the calls that follow.
  thread.addEvent(MethodEnter1Event{thread.nodeTree().getChildNode(0, method("caller")), 0, 0, generation});

  report("call", CALLS, [&] {
    for (int i = 0; i < CALLS; i++) {
      // Call i enters with i and exits with i + 1, so the loop reads no clock itself. The last
      // argument alternates between 1 and 2.
      thread.addEvent(MethodEnter2Event{callee, i, generation, 1 + (i & 1)});
      thread.addEvent(MethodExitEvent{callee, i + 1, generation});
    }
  });
  // Two reads for each call, one to enter and one to exit: 10,000,000 reads divided by 5,000,000
  // give the price of a pair, to set against "call".
  report("clocks", CALLS, [] {
    for (int i = 0; i < 2 * CALLS; i++) getTimeNsForTracing();
  });
}

}  // namespace

int main() {
  createAndInitializeDB(1);
  const LockHolder lock(&ourLock);
  ThreadInfo thread("bench", "", 0, 0, {}, false);
  measureWideFrame("narrow", thread, 5'000);
  measureWideFrame("wide", thread, 50'000);
  measureTracedCalls(thread);
}
