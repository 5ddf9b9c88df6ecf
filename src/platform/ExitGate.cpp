/*
 * Keeps a process-wide closed flag beside a count of passages in progress, which requests raise
 * and lower and closing polls until it is zero.
 */
#include "platform/ExitGate.h"

#include <atomic>

#include "platform/Clocks.h"
#include "platform/JvmtiUtils.h"

namespace {

constexpr int DRAIN_STEP_MS = 1;

std::atomic<bool> ourIsClosed{false};
std::atomic<int> ourPassages{0};
thread_local bool tIsAdmitted = false;

}  // namespace

// Counted first and checked after, so that closeAndDrain either sees this passage or this passage sees the gate shut.
ExitGate::Passage::Passage() {
  ourPassages.fetch_add(1, std::memory_order_seq_cst);
  if (ourIsClosed.load(std::memory_order_seq_cst) && !tIsAdmitted) {
    // A constructor that throws gets no destructor call, so the count must be taken back here, or
    // closeAndDrain would wait out its limit.
    ourPassages.fetch_sub(1, std::memory_order_seq_cst);
    throw JvmExitingException();
  }
}

ExitGate::Passage::~Passage() {
  ourPassages.fetch_sub(1, std::memory_order_seq_cst);
}

bool ExitGate::closeAndDrain(int64_t limitMs) {
  ourIsClosed.store(true, std::memory_order_seq_cst);
  for (int64_t waitedMs = 0; ourPassages.load(std::memory_order_seq_cst) != 0; waitedMs += DRAIN_STEP_MS) {
    // Steps are counted, not time measured; with a limit of 0 the count is read once, without
    // sleeping. The gate stays closed on false.
    if (waitedMs >= limitMs) return false;
    r_sleep_ms(DRAIN_STEP_MS);
  }
  return true;
}

void ExitGate::openOnlyToThisThread() {
  tIsAdmitted = true;
  ourIsClosed.store(true, std::memory_order_seq_cst);
}

void ExitGate::open() {
  ourIsClosed.store(false, std::memory_order_seq_cst);
}
