#include "bridge/MarkersOnSharedMemory.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>

#include "foundation/Immortal.h"
#include "foundation/InterProcessMutex.h"
#include "foundation/Logger.h"
#include "foundation/RSet.h"
#include "platform/ProcessInfo.h"
#include "platform/SharedMemory.h"
#include "platform/Users.h"

namespace {

constexpr int TABLE_KEY = 0x42341490;
constexpr int MUTEX_KEY = 0x42341491;
constexpr int SLOT_COUNT = 17'929;  // a prime
constexpr int MAX_NAME_LENGTH = 47;
constexpr std::string_view ELLIPSIS = "...";
constexpr int32_t FREE = 0;

// A start uses the table twice, and a mutex that was stuck the first time has probably stayed so.
constexpr std::chrono::milliseconds WAIT_LIMIT{3000};
constexpr std::chrono::milliseconds WAIT_LIMIT_WHEN_STUCK{500};

// Shared with other processes, of either word size.
struct MarkerSlot {
  int32_t port;  // 0: none
  int32_t flags;
  char name[MAX_NAME_LENGTH + 1];
  int32_t pid;  // or FREE; see ownerOf()
};
static_assert(sizeof(MarkerSlot) == 60);
static_assert(offsetof(MarkerSlot, pid) % std::atomic_ref<int32_t>::required_alignment == 0);
static_assert(std::atomic_ref<int32_t>::is_always_lock_free);

using Slots = std::span<MarkerSlot>;

// This process's connection to the table.
struct Connection {
  std::timed_mutex threadMutex;  // guards the next two, and lets one thread at a time compete for the other mutex
  Slots slots;                   // empty until attached
  std::optional<InterProcessMutex> processMutex;
  std::atomic<bool> isStuck = false;  // the last wait ran out
  std::atomic<bool> hasLoggedStuck = false;
};

Connection& ourConnection = immortal<Connection>();

// Needs threadMutex. An attachment that has failed is tried again.
void initMarkersSharedMemory() {
  if (ourConnection.slots.empty()) {
    void* address = createSharedMemoryUnix(TABLE_KEY, SLOT_COUNT * sizeof(MarkerSlot));
    if (address != nullptr) ourConnection.slots = {static_cast<MarkerSlot*>(address), SLOT_COUNT};
  }
  if (!ourConnection.processMutex)
    ourConnection.processMutex.emplace(InterProcessMutex::keyOfUser(MUTEX_KEY, outerUser()), "marker table");
}

bool giveUpWaiting() {
  ourConnection.isStuck = true;
  if (!ourConnection.hasLoggedStuck.exchange(true)) {
    Logger::message("warning: the mutex of the marker table is not released; going on without the table");
  }
  return false;
}

// Calls `use` with the slots while both mutexes are held. False, without the call, if the table is out of reach.
template <typename Use>
bool withTable(Use&& use) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + (ourConnection.isStuck ? WAIT_LIMIT_WHEN_STUCK : WAIT_LIMIT);
  const std::unique_lock threadLock(ourConnection.threadMutex, deadline);
  if (!threadLock) return giveUpWaiting();

  initMarkersSharedMemory();
  if (ourConnection.slots.empty()) return false;

  const auto timeLeft = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  const InterProcessMutexHolder processLock(&*ourConnection.processMutex, timeLeft);
  if (!processLock.isLocked()) return giveUpWaiting();

  ourConnection.isStuck = false;
  use(ourConnection.slots);
  return true;
}

// A process that ignores the mutex must not be able to change a value between its check and its use.
MarkerSlot copyOf(const MarkerSlot& shared) {
  const MarkerSlot copy = shared;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // or the compiler may read the original again
  return copy;
}

// The slot's owner word, shared with the agents of every user, each of whom holds a mutex of their own: so it changes
// hands only by compare-and-swap. An int32_t in shared memory is lock-free, and so serves between processes.
std::atomic_ref<int32_t> ownerOf(MarkerSlot& slot) {
  return std::atomic_ref<int32_t>(slot.pid);
}

// Frees a slot whose owner has gone, unless somebody else has freed and claimed it meanwhile.
void freeSlotOf(MarkerSlot& slot, int32_t deadPid) {
  if (ownerOf(slot).load() != deadPid) return;
  slot.port = 0;
  slot.flags = 0;
  slot.name[0] = '\0';
  int32_t expected = deadPid;
  ownerOf(slot).compare_exchange_strong(expected, FREE);
}

void removeDeadMarkers(Slots slots) {
  for (MarkerSlot& slot : slots) {
    const int32_t pid = ownerOf(slot).load();
    if (pid != FREE && !processExists(pid)) freeSlotOf(slot, pid);
  }
}

// Sweeps, then visits a copy of each marker in the order of the slots. False if the table is out of reach.
template <typename Visit>
bool forEachLiveMarker(Visit&& visit) {
  return withTable([&](Slots slots) {
    removeDeadMarkers(slots);
    for (const MarkerSlot& slot : slots) {
      const MarkerSlot marker = copyOf(slot);
      if (marker.pid != FREE) visit(marker);
    }
  });
}

MarkerSlot* findMarkerByPid(Slots slots, int pid) {
  const auto found = std::ranges::find(slots, pid, &MarkerSlot::pid);
  return found != slots.end() ? &*found : nullptr;
}

MarkerSlot* claimSlot(Slots slots, int pid) {
  const int start = (pid & INT32_MAX) % SLOT_COUNT;
  for (int step = 0; step < SLOT_COUNT; step++) {
    MarkerSlot& slot = slots[(start + step) % SLOT_COUNT];
    // Another user's agent, which does not take our mutex, may claim the same slot at the same time.
    if (int32_t expected = FREE; ownerOf(slot).compare_exchange_strong(expected, pid)) {
      slot.port = 0;
      slot.flags = 0;
      slot.name[0] = '\0';
      return &slot;
    }
  }
  Logger::message("warning: findMarkerByPid: no free slots in 0");
  return nullptr;
}

// A name that would only just fit is cut too, so a full field always means a cut name.
RString toStoredName(const RString& name) {
  if (name.length() < MAX_NAME_LENGTH) return name;
  return concat(name.view().substr(0, MAX_NAME_LENGTH - ELLIPSIS.size()), ELLIPSIS);
}

}  // namespace

void createMarker(int port, int flags, const RString& sessionName) {
  const RString name = toStoredName(sessionName);
  withTable([&](Slots slots) {
    removeDeadMarkers(slots);
    MarkerSlot* slot = findMarkerByPid(slots, r_getpid());
    if (slot == nullptr) slot = claimSlot(slots, r_getpid());
    if (slot == nullptr) return;
    slot->port = port;
    memcpy(slot->name, name.c_str(), name.length() + 1);
    slot->flags = flags;
  });
}

bool fillMarked(int mask, RVector<int>& out) {
  RSet<int> listed;
  return forEachLiveMarker([&](const MarkerSlot& marker) {
    if ((marker.flags & mask) != 0 && listed.add(marker.pid)) {
      out.append(std::array{marker.pid, marker.port, marker.flags});
    }
  });
}

RString getSessionNameFromMarker(int pid) {
  RString name;
  withTable([&](Slots slots) {
    if (const MarkerSlot* slot = findMarkerByPid(slots, pid)) {
      const MarkerSlot marker = copyOf(*slot);
      name = RString(std::string_view(marker.name, strnlen(marker.name, MAX_NAME_LENGTH)));
    }
  });
  return name;
}

FreePorts::FreePorts(int from, int to) : myFrom(from) {
  forEachLiveMarker([&](const MarkerSlot& marker) {
    if (marker.port > 0 && marker.port >= from && marker.port <= to) myClaimed.push(marker.port);
  });
  std::ranges::sort(myClaimed);
  myClaimed.resize(static_cast<int>(std::unique(myClaimed.begin(), myClaimed.end()) - myClaimed.begin()));
  myCount = std::max<int64_t>(int64_t{to} - from + 1, 0) - myClaimed.size();
}

void FreePorts::fillFreePorts(std::span<int> out) const {
  R_ASSERT(std::ssize(out) <= myCount);
  int64_t port = myFrom;  // ends one past the range, which may end at the largest int
  const int* claimed = myClaimed.begin();
  for (int& element : out) {
    for (; claimed != myClaimed.end() && *claimed == port; claimed++) port++;
    element = static_cast<int>(port++);
  }
}
