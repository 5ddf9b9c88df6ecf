/*
 * Turns operations on event table rows into events in a thread's buffer. Creating a row takes its
 * id from a shared counter at once, so later calls can name the row before the replay has added
 * it. A thread without a record of its own writes to ourThreadUnknown, under ourLock. Messages
 * take the same path, into a table that is made on first use.
 */
#include "recording/PlayerEventAdding.h"

#include <atomic>
#include <climits>

#include "db/DB.h"
#include "options/RecordingState.h"
#include "platform/JvmtiUtils.h"
#include "platform/UptimeProvider.h"
#include "threads/ThreadInfo.h"

namespace {

constexpr const char* MESSAGES_DESCRIPTION = "Message\n4\nuptime_ns\n1\nCategory\n2\nMessage\n2\nDetail\n2\n";
// Column 0 is uptime_ns, so the three texts go to columns 1 to 3.
constexpr int FIRST_MESSAGE_COLUMN = 1;

constexpr int NOT_ASKED_FOR = INT_MIN;

// Keeps an error code too, so that a failed creation is not tried again.
std::atomic<int> ourMessagesTableIndex = NOT_ASKED_FOR;

// The record whose buffer takes the calling thread's events. One that threads share is locked while this lives.
class BufferOwner {
 public:
  explicit BufferOwner(JNIEnv* env) : myThread(find(env)), myLock(myThread.isPseudoThread() ? &ourLock : nullptr) {}

  ThreadInfo& operator*() const { return myThread; }
  ThreadInfo* operator->() const { return &myThread; }

 private:
  static ThreadInfo& find(JNIEnv* env) {
    requireDB();
    ThreadInfo* own = getThreadInfoJVMTI(env, nullptr);
    return own != nullptr ? *own : *ourThreadUnknown;
  }

  // Must stay ahead of myLock: members are initialized in the order of declaration, and the record
  // decides whether ourLock is taken.
  ThreadInfo& myThread;
  LockHolder myLock;
};

// A stack is walked only if the table has a frame column and the VM is in its live phase;
// otherwise the node is 0. A thread that is being stack traced gets a fixed node instead.
int currentNode(JNIEnv* env, ThreadInfo& thread, const EventTable& table) {
  if (thread.isStackTraced()) return TRACING_FRAME_NODE;
  if (table.frameColumn() == EventTable::NO_COLUMN || !isLivePhase()) return 0;
  return thread.nodeTree().fillCurrentNodeJVMTI_notForTracing_withOwnLine(env);
}

bool namesRow(int tableId, int eventId) {
  return requireDB().findEventTable(tableId) != nullptr && eventId >= 1;
}

int messagesTable() {
  if (ourMessagesTableIndex == NOT_ASKED_FOR) {
    const LockHolder lock(&ourLock);
    // Tested again under the lock, since another thread may have created the table after the first
    // test.
    if (ourMessagesTableIndex == NOT_ASKED_FOR) {
      ourMessagesTableIndex = requireDB().createEventTableByDescription(MESSAGES_DESCRIPTION);
    }
  }
  return ourMessagesTableIndex;
}

}  // namespace

// An exchange in a loop, not a plain increment, lets the counter stop at INT_MAX instead of
// wrapping. A failed exchange reloads `last`, so the limit is tested again. From 41 the caller
// gets 42; relaxed order is enough, as only the uniqueness of the number matters.
int PlayerEventAdding::nextEventId() {
  int last = ourEventCounter.load(std::memory_order_relaxed);
  do {
    // Starting over would write into rows that are still alive.
    if (last == INT_MAX) return NO_ROW;
  } while (!ourEventCounter.compare_exchange_weak(last, last + 1, std::memory_order_relaxed));
  return last + 1;
}

int PlayerEventAdding::createTableRow(JNIEnv* env, int tableId) {
  // Rows that wait in buffers are not counted yet; the replay refuses what exceeds the limit.
  const EventTable* table = requireDB().findEventTable(tableId);
  if (table == nullptr || table->isFull()) return NO_ROW;

  const BufferOwner thread(env);
  if (thread->myIsAgentOrGcThread && tableId != ourMessagesTableIndex) return NO_ROW;

  // Taken after the checks above, so that refused rows use up no ids.
  const int eventId = nextEventId();
  if (eventId == NO_ROW) return NO_ROW;
  const int64_t startNs = ourUptimeProvider.getUptimeNs();
  thread->addEvent(CreateTableRowEvent{tableId, eventId, startNs, currentNode(env, *thread, *table)});
  return eventId;
}

void PlayerEventAdding::closeTableRow(JNIEnv* env, int tableId, int eventId, bool withoutEndTime,
                                      std::unique_ptr<RString> exceptionText) {
  if (!namesRow(tableId, eventId)) return;
  // An end time of 0 marks a row that is closed without one.
  const int64_t endNs = withoutEndTime ? 0 : ourUptimeProvider.getUptimeNs();
  BufferOwner(env)->addEvent(CloseTableRowEvent{tableId, eventId, endNs, std::move(exceptionText)});
}

void PlayerEventAdding::deleteTableRow(JNIEnv* env, int tableId, int eventId) {
  if (namesRow(tableId, eventId)) BufferOwner(env)->addEvent(DeleteTableRowEvent{tableId, eventId});
}

void PlayerEventAdding::setInt32Column(JNIEnv* env, int tableId, int eventId, int column, int value) {
  if (eventId >= 1) BufferOwner(env)->addEvent(SetInt32ColumnEvent{tableId, eventId, column, value});
}

void PlayerEventAdding::setLongColumn(JNIEnv* env, int tableId, int eventId, int column, int64_t value) {
  if (eventId >= 1) BufferOwner(env)->addEvent(SetLongColumnEvent{tableId, eventId, column, value});
}

void PlayerEventAdding::setStringColumn(JNIEnv* env, int tableId, int eventId, int column,
                                        std::unique_ptr<RString> value) {
  if (eventId >= 1) BufferOwner(env)->addEvent(SetStringColumnEvent{tableId, eventId, column, std::move(value)});
}

void PlayerEventAdding::addMessage(JNIEnv* env, const RString& category, const RString& message,
                                   const RString& detail) {
  const int tableId = messagesTable();
  // Held throughout, so that a reader never gets half a message from the shared buffer.
  const BufferOwner thread(env);
  // This makes a second BufferOwner. For a shared record the same thread then takes ourLock again
  // while holding it, so the lock has to allow that.
  const int eventId = createTableRow(env, tableId);
  if (eventId == NO_ROW) return;

  int column = FIRST_MESSAGE_COLUMN;
  for (const RString* text : {&category, &message, &detail}) {
    // The event gets its own copy, because it may be replayed after the caller's strings are gone.
    thread->addEvent(SetStringColumnEvent{tableId, eventId, column++, std::make_unique<RString>(*text)});
  }
}
