#pragma once

#include <atomic>
#include <cstdint>

// What the starts and stops of the recording modes leave behind, beside the bits of ourStatus.
// Any thread may read without a lock. Written under ourLock unless said otherwise.

// Uptime of the last start and stop; 0 if there was none.
inline std::atomic<int64_t> ourCpuProfilingStartNs{0};
inline std::atomic<int64_t> ourCpuProfilingStopNs{0};
inline std::atomic<int64_t> ourAllocationRecordingStartNs{0};
inline std::atomic<int64_t> ourAllocationRecordingStopNs{0};

// Whether CPU profiling was last started as tracing. A stop leaves it.
inline std::atomic<bool> ourWithCpuTracingResults{false};
// The Java half's answer at the start of tracing. Written without the lock.
inline std::atomic<bool> ourTracingCanSetLineNumbers{false};

struct AllocationRecordingSettings {
  std::atomic<int> recordEach{0};  // every n-th small object is recorded; 0 records none
  std::atomic<int> sizeLimit{0};   // objects of at least this many bytes are always recorded
};

inline AllocationRecordingSettings ourAllocationRecordingSettings;
inline std::atomic<bool> ourAllocationRecordingHasEverStarted{false};

// The last id given to a row of an event table: the next is ++ourEventCounter. Needs no lock.
inline std::atomic<int32_t> ourEventCounter{0};
