#include "platform/Clocks.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "foundation/Logger.h"

namespace {

constexpr int64_t NS_PER_MICROSECOND = 1000;

// A longer step of a clock that can be set is taken for a jump, not for time that has passed.
constexpr int64_t MAX_EMULATED_STEP_NS = 180 * NS_PER_SECOND;

// The low three bits of the id of another thread's or process's CPU clock.
constexpr uint32_t THREAD_USER_AND_SYSTEM_TIME = 4;
constexpr uint32_t PROCESS_SCHEDULED_TIME = 2;

constexpr int HIGHEST_PID = 1 << 22;  // the kernel's PID_MAX_LIMIT

enum class ClockKind { Unknown, MonotonicRaw, Monotonic, Wall };

// Threads that race for the first reading find the same answer.
std::atomic<ClockKind> ourClockKind{ClockKind::Unknown};

std::atomic<int64_t> ourEmulatedNs{0};
std::atomic<int64_t> ourLastReadingNs{0};

// On a cache line of its own: it is written all the time, while traced threads read the clock kind.
struct alignas(64) {
  std::atomic<int64_t> value{0};
} ourMaximumNs;

int64_t toNs(const timespec& time) {
  return time.tv_sec * NS_PER_SECOND + time.tv_nsec;
}

int64_t toNs(const timeval& time) {
  return time.tv_sec * NS_PER_SECOND + time.tv_usec * NS_PER_MICROSECOND;
}

int64_t readClockNs(clockid_t clock) {
  timespec time{};
  clock_gettime(clock, &time);
  return toNs(time);
}

int64_t readWallClockNs() {
  timeval time{};
  gettimeofday(&time, nullptr);
  return toNs(time);
}

ClockKind probeClock() {
  timespec time{};
  if (clock_gettime(CLOCK_MONOTONIC_RAW, &time) == 0) {
    return ClockKind::MonotonicRaw;
  }
  return clock_gettime(CLOCK_MONOTONIC, &time) == 0 ? ClockKind::Monotonic : ClockKind::Wall;
}

ClockKind getClockKind() {
  ClockKind kind = ourClockKind.load(std::memory_order_relaxed);
  if (kind == ClockKind::Unknown) [[unlikely]] {
    kind = probeClock();
    ourClockKind.store(kind, std::memory_order_relaxed);
  }
  return kind;
}

int64_t readCpuClockNs(clockid_t clock, int64_t onFailure) {
  // The system call takes two longs, whatever size the C library gives to time_t.
  struct {
    long seconds;
    long nanoseconds;
  } time{};
  return syscall(SYS_clock_gettime, clock, &time) == 0 ? time.seconds * NS_PER_SECOND + time.nanoseconds : onFailure;
}

clockid_t getCpuClockOf(int64_t id, uint32_t kind) {
  return static_cast<clockid_t>((~static_cast<uint32_t>(id) << 3) | kind);
}

RString formatLocalTime(int64_t epochMs, const char* format) {
  const auto seconds = static_cast<time_t>(epochMs / 1000);
  tm fields{};
  localtime_r(&seconds, &fields);
  char text[32];
  return {text, static_cast<int>(strftime(text, sizeof text, format, &fields))};
}

}  // namespace

int64_t emulateMonotonicTimeNs(int64_t readingNs) {
  const int64_t lastReadingNs = ourLastReadingNs.exchange(readingNs);
  if (lastReadingNs == 0) {
    return ourEmulatedNs;
  }
  return ourEmulatedNs += std::clamp<int64_t>(readingNs - lastReadingNs, 1, MAX_EMULATED_STEP_NS);
}

int64_t ensureNonDescendingTimeNs(int64_t candidateNs) {
  const int64_t maximumNs = ourMaximumNs.value;
  if (maximumNs >= candidateNs) {
    return maximumNs;
  }
  // No retry: the reading of the thread that won is just as recent.
  int64_t foundNs = maximumNs;
  if (ourMaximumNs.value.compare_exchange_strong(foundNs, candidateNs)) {
    return candidateNs;
  }
  R_ASSERT(foundNs >= maximumNs);
  return foundNs;
}

int64_t getTimeNsForTracing() {
  const ClockKind kind = getClockKind();
  if (kind == ClockKind::MonotonicRaw) [[likely]] {
    return readClockNs(CLOCK_MONOTONIC_RAW);
  }
  return emulateMonotonicTimeNs(kind == ClockKind::Monotonic ? readClockNs(CLOCK_MONOTONIC) : readWallClockNs());
}

int64_t getTimeNs() {
  return ensureNonDescendingTimeNs(getTimeNsForTracing());
}

RString getTimeNsInfo() {
  switch (probeClock()) {
    case ClockKind::MonotonicRaw:
      return "monotonic_raw";
    case ClockKind::Monotonic:
      return "monotonic";
    default:
      return "warning: non-monotonic";
  }
}

int64_t getCurrentTimeMs() {
  return readWallClockNs() / NS_PER_MS;
}

RString getCurrentDateAsYYYYMMDD() {
  return formatLocalTime(getCurrentTimeMs(), "%Y%m%d");
}

RString getCurrentDateTimeVerbose() {
  const int64_t nowMs = getCurrentTimeMs();
  return formatLocalTime(nowMs, "%Y-%m-%d %H:%M:%S.") + RString::formatLong(nowMs % 1000, 3, '0');
}

int64_t getCurrentThreadNativeID() {
  return syscall(SYS_gettid);
}

int64_t getCurrentThreadCpuTimeNs() {
  return readCpuClockNs(CLOCK_THREAD_CPUTIME_ID, -1);
}

int64_t getThreadCpuTimeNs(int64_t nativeID) {
  return readCpuClockNs(getCpuClockOf(nativeID, THREAD_USER_AND_SYSTEM_TIME), 0);
}

int64_t getOtherProcessCpuTimeNs(int pid) {
  // In a clock id, such a number would stand for this process or for yet another one.
  if (pid <= 0 || pid > HIGHEST_PID) {
    return -1;
  }
  return readCpuClockNs(getCpuClockOf(pid, PROCESS_SCHEDULED_TIME), -1);
}

int64_t getProcessCpuTimeNs(bool systemOnly) {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    return -1;
  }
  return toNs(usage.ru_stime) + (systemOnly ? 0 : toNs(usage.ru_utime));
}

int64_t getSystemCpuTimeNs(bool systemOnly) {
  return getProcessCpuTimeNs(systemOnly);
}

void r_sleep_ms(int ms) {
  timespec remaining{.tv_sec = ms / 1000, .tv_nsec = static_cast<long>(ms % 1000 * NS_PER_MS)};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
