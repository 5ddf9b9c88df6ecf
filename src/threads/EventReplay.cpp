// The slow half of the event buffer: replaying it into the database, and making room in it.

#include "db/EventTableOperations.h"
#include "foundation/Logger.h"
#include "threads/RecordingHooks.h"
#include "threads/ThreadInfo.h"

namespace {

// Hands the event that starts at `words` to the player, and answers its length.
template <typename Event, typename Player>
int play(const int32_t* words, Player player) {
  Event event;
  // Copied, not cast: the buffer is aligned for 32-bit words only, while an event may hold 64-bit
  // fields. Word 0 is the id and is skipped.
  std::memcpy(static_cast<void*>(&event), words + 1, sizeof event);
  player(event);
  // Only now: an event whose player throws is replayed again.
  if constexpr (requires { event.text; }) delete event.text.get();
  return EVENT_WORDS<Event>;
}

template <typename Event>
int playThroughHook(const LockHolder& lock, ThreadInfo& thread, const int32_t* words,
                    void (*hook)(const LockHolder&, ThreadInfo&, const Event&)) {
  return play<Event>(words, [&](const Event& event) {
    if (hook != nullptr) hook(lock, thread, event);
  });
}

void playAllocationEvent(const LockHolder&, int64_t size, int tfi) {
  AllocInfoRecord& row = ourDB->myAllocInfoTable.changeRow(tfi);
  row.myObjectCount++;
  row.myByteCount += size;
}

}  // namespace

// The id chooses the struct, and with it the length by which playEvents() advances; a wrong
// pairing would put the rest of the buffer out of step.
inline int ThreadInfo::playEvent(const LockHolder& lock, const int32_t* words) {
  switch (static_cast<ThreadEventId>(words[0])) {
    case ThreadEventId::MethodEnter1:
      return play<MethodEnter1Event>(words,
                                     [&](auto& e) { playMethodEnter1(e.node, e.wallNs, e.cpuNs, e.generation); });
    case ThreadEventId::MethodEnter2:
      return play<MethodEnter2Event>(words,
                                     [&](auto& e) { playMethodEnter2(e.method, e.timeNs, e.generation, e.line); });
    case ThreadEventId::MethodExit:
      return play<MethodExitEvent>(words, [&](auto& e) { playMethodExit(e.method, e.timeNs, e.generation); });
    case ThreadEventId::CreateTableRow:
      return play<CreateTableRowEvent>(words, [&](auto& e) {
        createEventTableRecord(lock, e.tableId, e.eventId, e.startUptimeNs, getEventFrame(e.node), myTRN);
      });
    case ThreadEventId::CloseTableRow:
      return play<CloseTableRowEvent>(
          words, [&](auto& e) { closeEventTableRowImpl(lock, e.tableId, e.eventId, e.endUptimeNs, e.text.get()); });
    case ThreadEventId::DeleteTableRow:
      return play<DeleteTableRowEvent>(words, [&](auto& e) { playDeleteEventTableRow(lock, e.tableId, e.eventId); });
    case ThreadEventId::SetInt32Column:
      return play<SetInt32ColumnEvent>(
          words, [&](auto& e) { playSetEventTableInt32Column(lock, e.tableId, e.eventId, e.column, e.value); });
    case ThreadEventId::SetLongColumn:
      return play<SetLongColumnEvent>(
          words, [&](auto& e) { playSetEventTableLongColumn(lock, e.tableId, e.eventId, e.column, e.value); });
    case ThreadEventId::SetStringColumn:
      return play<SetStringColumnEvent>(
          words, [&](auto& e) { playSetEventTableStringColumn(lock, e.tableId, e.eventId, e.column, e.text.get()); });
    case ThreadEventId::Exception:
      return playThroughHook(lock, *this, words, ourRecordingHooks.playExceptionEvent);
    case ThreadEventId::MonitorEnterBegin:
      return playThroughHook(lock, *this, words, ourRecordingHooks.playMonitorEnterBegin);
    case ThreadEventId::MonitorEnterEnd:
      return playThroughHook(lock, *this, words, ourRecordingHooks.playMonitorEnterEnd);
    case ThreadEventId::Allocation:
      return play<AllocationEvent>(words,
                                   [&](auto& e) { playAllocationEvent(lock, e.size, getTFI(getFrame(e.site))); });
  }
  Logger::error(concat("unexpected eventId: ", words[0]));
}

// The acquire load makes the events below the count readable in full on a thread other than the
// owner. The count is loaded again after each batch, to catch events appended meanwhile.
void ThreadInfo::playEvents(const LockHolder& lock) {
  // The owner may be appending, but it cannot empty the buffer meanwhile, so this ends.
  for (int count = 0; myPlayPosition != (count = myEventCount.load(std::memory_order_acquire));) {
    while (myPlayPosition < count) myPlayPosition += playEvent(lock, &myEvents[myPlayPosition]);
  }
  if (myTracingFrame != NO_FRAME) return;
  // Only a stack whose MethodEnter1 has been played is given up. The owner may have restarted and begun another after
  // the last event played, and that one ends further on in the buffer.
  int started = myTracingStarted.load(std::memory_order_relaxed);
  // With a play position of 64, a stack started at 40 is given up and one started at 80 is kept.
  // If the owner stores a new start between the load and the exchange, the exchange fails, and
  // both the new mark and myLine stay.
  if (started != 0 && started <= myPlayPosition && myTracingStarted.compare_exchange_strong(started, 0)) myLine = 0;
}

// The first call only allocates the buffer; later ones replay it and start it afresh. Only the
// owning thread may call this, as playEvents() relies on it.
void ThreadInfo::makeRoomForEvent() {
  if (!myEvents) {
    myEvents = std::make_unique_for_overwrite<int32_t[]>(EVENT_BUFFER_WORDS);
    return;
  }
  const LockHolder lock(&ourLock);
  // Leaves the play position equal to the count, so both can go back to 0 without losing an event.
  // The lock is held until then, so no other thread replays in between.
  playEvents(lock);
  myEventCount.store(0, std::memory_order_relaxed);
  myPlayPosition = 0;
  // The mark was a position in the buffer just emptied. A 900 left here would be compared with
  // positions that start from 0 again, and the stack would be kept too long.
  if (myTracingStarted.load(std::memory_order_relaxed) != 0) myTracingStarted.store(TRACING_STARTED_EARLIER);
}

void playAllEvents(const LockHolder& lock) {
  for (ThreadInfo* thread : ourAllThreadInfos) thread->playEvents(lock);
}

// Climbs from the node to the nearest ancestor with a known frame, then converts the nodes passed
// on the way, parents first. If node 3 has parent 2 and grandparent 1, and 1 is cached as frame 7,
// then 2 becomes a child of 7, and 3 a child of that. A frame of 0 means not cached.
int ThreadInfo::getFrameFromNode(int node) {
  if (node == 0) return 0;
  if (!myNode2Frame) myNode2Frame = std::make_unique<RMap<int, int>>(1024);
  const RNodeTree& tree = *notNull(myNodeTree.get());

  RVector<int> unconverted;
  int frame = 0;
  for (; node != 0 && (frame = myNode2Frame->get(node)) == 0; node = tree.getParent(node)) unconverted.push(node);

  while (!unconverted.isEmpty()) {
    node = unconverted.pop();
    frame = RFrameStorage::getChild(frame, tree.getKey(node));
    myNode2Frame->put(node, frame);
  }
  return frame;
}
