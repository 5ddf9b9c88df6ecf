#pragma once

#include <atomic>
#include <cstdint>

// What is being recorded now (ourStatus), and what the JVM and the options allow (ourCapabilities).
// The Java half receives both words whole, so the values of the bits are fixed.
// Any thread may read them without a lock; what it sees may be out of date at once unless it holds ourLock.

// A set of bits that is 64 wide for its readers. Only the low 32 are in use, which keeps a read a plain load on i386.
class StateWord {
 public:
  constexpr explicit StateWord(int64_t bits) : myBits(static_cast<uint32_t>(bits)) {}

  int64_t get() const { return myBits.load(std::memory_order_relaxed); }
  // Whether any of the bits is set.
  bool has(int64_t bits) const { return (get() & bits) != 0; }

  void set(int64_t bits) { myBits.fetch_or(static_cast<uint32_t>(bits)); }
  void clear(int64_t bits) { myBits.fetch_and(~static_cast<uint32_t>(bits)); }
  void assign(int64_t bits) { myBits.store(static_cast<uint32_t>(bits)); }

 private:
  std::atomic<uint32_t> myBits;
};

constexpr int64_t STATUS_ALLOCATION = 0x2;  // set by every allocation mode
constexpr int64_t STATUS_CPU = 0x4;         // set by every CPU mode
constexpr int64_t STATUS_CPU_TRACING = 0x8;
constexpr int64_t STATUS_MONITORS = 0x80;
constexpr int64_t STATUS_STACK_TELEMETRY = 0x200;
constexpr int64_t STATUS_EXCEPTION_TELEMETRY = 0x400;
constexpr int64_t STATUS_CALL_COUNTING = 0x1000;
constexpr int64_t STATUS_ALLOCATION_SAMPLED_STACKS = 0x2000;
constexpr int64_t STATUS_ALLOCATION_COUNTING = 0x4000;
constexpr int64_t STATUS_BIT16 = 0x10000;  // always set; only the Java half looks at it

constexpr int64_t STATUS_CPU_MODE_MASK = STATUS_CPU | STATUS_CPU_TRACING | STATUS_CALL_COUNTING;
constexpr int64_t STATUS_ALLOCATION_MODE_MASK =
    STATUS_ALLOCATION | STATUS_ALLOCATION_SAMPLED_STACKS | STATUS_ALLOCATION_COUNTING;
constexpr int64_t STATUS_RECORDING_MASK = STATUS_CPU_MODE_MASK | STATUS_ALLOCATION_MODE_MASK | STATUS_MONITORS;
constexpr int64_t INITIAL_STATUS = STATUS_STACK_TELEMETRY | STATUS_EXCEPTION_TELEMETRY | STATUS_BIT16;

constexpr int64_t CAP_CPU_TRACING = 0x40;                  // methods may be instrumented for tracing and counting
constexpr int64_t CAP_ALLOCATION_INSTRUMENTATION = 0x100;  // allocations may be recorded through bytecode
constexpr int64_t CAP_ATTACHED = 0x400;                    // loaded into a JVM that was already running
constexpr int64_t CAP_NO_EXCEPTION_EVENTS = 0x4000;
constexpr int64_t CAP_NO_THREAD_SUSPEND = 0x8000;               // threads keep running during a capture
constexpr int64_t CAP_EXCEPTIONS_OFF_ON_IBM = 0x10000;          // one reason for CAP_NO_EXCEPTION_EVENTS
constexpr int64_t CAP_EXCEPTIONS_DISABLED_BY_OPTION = 0x20000;  // another
constexpr int64_t CAP_HEAP_SAMPLING = 0x40000;                  // the JVM samples allocations itself

constexpr int64_t CAP_INSTRUMENTATION_MASK = CAP_CPU_TRACING | CAP_ALLOCATION_INSTRUMENTATION;
constexpr int64_t CAP_ALLOCATION_RECORDING_MASK = CAP_ALLOCATION_INSTRUMENTATION | CAP_HEAP_SAMPLING;
constexpr int64_t INITIAL_CAPABILITIES = CAP_CPU_TRACING | CAP_ALLOCATION_INSTRUMENTATION;

// After start-up, changed only under ourLock.
extern constinit StateWord ourStatus;
// Changed only while the agent loads.
extern constinit StateWord ourCapabilities;

// The values are the bits of ourStatus, and what the Java half passes to start a mode.
enum class CpuMode : int64_t {
  None = 0,
  Sampling = STATUS_CPU,
  Tracing = STATUS_CPU | STATUS_CPU_TRACING,
  CallCounting = STATUS_CPU | STATUS_CALL_COUNTING,
};

enum class AllocationMode : int64_t {
  None = 0,
  ExactStacks = STATUS_ALLOCATION,
  SampledStacks = STATUS_ALLOCATION | STATUS_ALLOCATION_SAMPLED_STACKS,
  ObjectCounting = STATUS_ALLOCATION | STATUS_ALLOCATION_COUNTING,
};

inline CpuMode cpuMode() {
  return static_cast<CpuMode>(ourStatus.get() & STATUS_CPU_MODE_MASK);
}
inline bool isCpuProfiling() {
  return ourStatus.has(STATUS_CPU);
}
inline bool isSampling() {
  return cpuMode() == CpuMode::Sampling;
}
inline bool isTracing() {
  return cpuMode() == CpuMode::Tracing;
}
inline bool isCallCounting() {
  return cpuMode() == CpuMode::CallCounting;
}

// Whether probes in the activity mode Auto are active under that CPU mode, and now.
inline bool activatesAutoProbes(CpuMode mode) {
  return mode == CpuMode::Sampling || mode == CpuMode::Tracing;
}
inline bool isModeAutoProbesActive() {
  return activatesAutoProbes(cpuMode());
}

inline AllocationMode allocationMode() {
  return static_cast<AllocationMode>(ourStatus.get() & STATUS_ALLOCATION_MODE_MASK);
}
inline bool isAllocationRecording() {
  return ourStatus.has(STATUS_ALLOCATION);
}
inline bool isObjectCounting() {
  return allocationMode() == AllocationMode::ObjectCounting;
}

inline bool isMonitorProfiling() {
  return ourStatus.has(STATUS_MONITORS);
}
// Whether CPU, allocations or monitors are being recorded.
inline bool isAnyRecordingActive() {
  return ourStatus.has(STATUS_RECORDING_MASK);
}
inline bool isStackTelemetryOn() {
  return ourStatus.has(STATUS_STACK_TELEMETRY);
}
inline bool isExceptionTelemetryOn() {
  return ourStatus.has(STATUS_EXCEPTION_TELEMETRY);
}

// A mode starts only while no other of its kind is active. All four need ourLock.
inline void enterCpuMode(CpuMode mode) {
  ourStatus.set(static_cast<int64_t>(mode));
}
inline void leaveCpuMode() {
  ourStatus.clear(STATUS_CPU_MODE_MASK);
}
inline void enterAllocationMode(AllocationMode mode) {
  ourStatus.set(static_cast<int64_t>(mode));
}
inline void leaveAllocationMode() {
  ourStatus.clear(STATUS_ALLOCATION_MODE_MASK);
}

inline bool isAttached() {
  return ourCapabilities.has(CAP_ATTACHED);
}
inline bool canTraceCpu() {
  return ourCapabilities.has(CAP_CPU_TRACING);
}
inline bool canInstrumentAllocations() {
  return ourCapabilities.has(CAP_ALLOCATION_INSTRUMENTATION);
}
// Whether classes are instrumented for tracing, for allocations or for both.
inline bool canInstrument() {
  return ourCapabilities.has(CAP_INSTRUMENTATION_MASK);
}
inline bool hasHeapSampling() {
  return ourCapabilities.has(CAP_HEAP_SAMPLING);
}
// Through bytecode or through the JVM's own sampling.
inline bool canRecordAllocations() {
  return ourCapabilities.has(CAP_ALLOCATION_RECORDING_MASK);
}
inline bool hasExceptionEvents() {
  return !ourCapabilities.has(CAP_NO_EXCEPTION_EVENTS);
}
inline bool canSuspendThreads() {
  return !ourCapabilities.has(CAP_NO_THREAD_SUSPEND);
}

// Ends the process with a start-up failure code.
[[noreturn]] void doExit(int status);
