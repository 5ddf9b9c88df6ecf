#pragma once

#include <cstdint>
#include <memory>

#include "foundation/RString.h"

// What a thread can put into its event buffer (see ThreadInfo::addEvent). In the buffer an event is a run of 32-bit
// words: its kind, then its fields.

enum class ThreadEventId : int32_t {
  MethodEnter1 = 1,
  MethodEnter2,
  MethodExit,
  CreateTableRow,
  CloseTableRow,
  DeleteTableRow,
  SetInt32Column,
  SetLongColumn,
  SetStringColumn,
  Exception,
  MonitorEnterBegin,
  MonitorEnterEnd,
  Allocation,
};

// In place of a node: the innermost traced frame that is open when the event is replayed.
constexpr int TRACING_FRAME_NODE = -1;

#pragma pack(push, 4)

// A stack, either as a node of one thread's RNodeTree or as a frame of the shared tree.
struct NodeOrFrame {
  static NodeOrFrame ofNode(int node) { return {node}; }
  static NodeOrFrame ofFrame(int frame) { return {-frame}; }

  bool isFrame() const { return value < 0; }
  int frame() const { return -value; }
  int node() const { return value; }
  bool operator==(const NodeOrFrame&) const = default;

  int32_t value;  // 0 is "no stack"
};

// A text, or null, on its way through the buffer. The replay deletes it.
class EventText {
 public:
  EventText() = default;
  EventText(std::unique_ptr<RString> text) : myAddress(reinterpret_cast<intptr_t>(text.release())) {}

  const RString* get() const { return reinterpret_cast<const RString*>(static_cast<intptr_t>(myAddress)); }

 private:
  int64_t myAddress = 0;
};

// The first traced call of a thread, or the first after it lost track of its stack; or a catch, which ends the calls
// that the exception has unwound and enters none.
struct MethodEnter1Event {
  static constexpr ThreadEventId ID = ThreadEventId::MethodEnter1;
  int32_t node;  // the whole traced stack, the entered method included; at a catch, the complement of that node
  int64_t wallNs;
  int64_t cpuNs;
  int32_t generation;
};

struct MethodEnter2Event {
  static constexpr ThreadEventId ID = ThreadEventId::MethodEnter2;
  int32_t method;
  int64_t timeNs;  // on the method's clock, see Filter::isWallTime
  int32_t generation;
  int32_t line;  // in the caller; 0 if unknown
};

struct MethodExitEvent {
  static constexpr ThreadEventId ID = ThreadEventId::MethodExit;
  int32_t method;
  int64_t timeNs;
  int32_t generation;
};

struct CreateTableRowEvent {
  static constexpr ThreadEventId ID = ThreadEventId::CreateTableRow;
  int32_t tableId;
  int32_t eventId;
  int64_t startUptimeNs;
  int32_t node;  // or TRACING_FRAME_NODE
};

struct CloseTableRowEvent {
  static constexpr ThreadEventId ID = ThreadEventId::CloseTableRow;
  int32_t tableId;
  int32_t eventId;
  int64_t endUptimeNs;  // 0 for none
  EventText text;
};

struct DeleteTableRowEvent {
  static constexpr ThreadEventId ID = ThreadEventId::DeleteTableRow;
  int32_t tableId;
  int32_t eventId;
};

struct SetInt32ColumnEvent {
  static constexpr ThreadEventId ID = ThreadEventId::SetInt32Column;
  int32_t tableId;
  int32_t eventId;
  int32_t column;
  int32_t value;
};

struct SetLongColumnEvent {
  static constexpr ThreadEventId ID = ThreadEventId::SetLongColumn;
  int32_t tableId;
  int32_t eventId;
  int32_t column;
  int64_t value;
};

struct SetStringColumnEvent {
  static constexpr ThreadEventId ID = ThreadEventId::SetStringColumn;
  int32_t tableId;
  int32_t eventId;
  int32_t column;
  EventText text;
};

struct ExceptionEvent {
  static constexpr ThreadEventId ID = ThreadEventId::Exception;
  int32_t throwNode;  // or TRACING_FRAME_NODE
  int32_t catchNode;  // 0 if not caught
  int32_t classNameId;
  int32_t exceptionId;
};

struct MonitorEnterBeginEvent {
  static constexpr ThreadEventId ID = ThreadEventId::MonitorEnterBegin;
  int32_t classNameId;
  int32_t node;
  int64_t timeNs;  // getTimeNs
  int32_t ownerTRN;
};

struct MonitorEnterEndEvent {
  static constexpr ThreadEventId ID = ThreadEventId::MonitorEnterEnd;
  int32_t classNameId;
  int32_t node;
  int64_t timeNs;
};

struct AllocationEvent {
  static constexpr ThreadEventId ID = ThreadEventId::Allocation;
  int64_t size;
  NodeOrFrame site;
};

#pragma pack(pop)

// The length of an event in the buffer, its kind included.
template <typename Event>
constexpr int EVENT_WORDS = 1 + sizeof(Event) / sizeof(int32_t);
