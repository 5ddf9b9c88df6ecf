#pragma once

#include <cstdint>

#include "foundation/RVector.h"

// The rows of the built-in tables. RowBodies.cpp says how each is written; DBTable.h explains myStamp.
//
// A string id is a row index of "string", 0 for no string. A TRN is a thread's running number, which is never reused.
// A frame is a row index of "frame", and a TFI one of "thread_frame".

// The ids of the built-in tables, as snapshots and table streams have them.
enum class Table {
  Strings,
  Threads,
  Methods,
  ThreadFrames,
  Monitors,
  CpuProfiling,
  InstanceCounts,
  Frames,
  TableGenerations,
  Snapshots,
  AllocInfo,
  Generations,
  Properties,
  Telemetry,
  Exceptions,
  Events,
  CodePoints,
  CallCounts,
  AllocPoints,
  AllocObjectCounts,
};

inline constexpr int TABLE_COUNT = 20;

struct StringRecord {
  int myStamp = 0;
  char* myText = nullptr;  // the StringPool's
};

struct ThreadRecord {
  int myStamp = 0;
  int myNameId = 0;
  int myGroupNameId = 0;
  int myTfiSlot = 0;  // 0 once the thread has been folded into the pseudo thread of finished threads
  int myTrn = 0;
  int64_t myNativeThreadId = 0;  // 0, like the start time, unless the start was seen on the thread itself
  int myIsDaemon = 0;
  int64_t myStartUptimeNs = 0;
  int64_t myEndUptimeNs = 0;  // 0 while it runs
};

enum MethodFlag : int {
  METHOD_AGENT_CALLBACK = 0x1,  // a method of the Java half's Callback class, or a native method that we have wrapped
  METHOD_FORWARDER = 0x2,  // of a class that woven code calls in place of Callback or a probe; an agent callback too
  METHOD_WALL_TIME = 0x4,
  METHOD_WOVEN_BY_PROBE = 0x10,
  METHOD_PROBE_CALLBACK = 0x40,
  METHOD_INSTRUMENTED = 0x80,  // for tracing and allocation recording
  METHOD_ALWAYS_WALL_TIME = 0x100,
  METHOD_EXCLUDED_BY_ADAPTIVE_TRACING = 0x200,
  METHOD_EXCLUDED_AS_CALLEE = 0x400,
  METHOD_NATIVE = 0x800,
  METHOD_NEVER_EXCLUDED = 0x1000,
};

// Indexed by method id.
struct MethodRecord {
  int myStamp = 0;
  int myNameId = 0;
  int myParametersId = 0;
  int myClassNameId = 0;
  int myReturnTypeId = 0;
  int myFifthNameId = 0;  // the source file of the class if it is known, else the empty text
  int myFlags = 0;        // change them through RMethod::changeFlags

  // Whether any of the flags is set. Needs no lock.
  bool hasFlag(int flags) const { return (__atomic_load_n(&myFlags, __ATOMIC_RELAXED) & flags) != 0; }
};

struct ThreadFrameRecord {
  int myStamp = 0;
  int myTfiSlot = 0;
  int myFrame = 0;
};

struct MonitorRecord {
  int myStamp = 0;
  int myTrn = 0;  // who waited or blocked
  int myFrame = 0;
  int myOwnerTrn = 0;
  int myClassNameId = 0;
  int64_t myTotalTimeNs = 0;
  int64_t myCount = 0;
};

// Indexed by TFI.
struct CpuProfilingRecord {
  int myStamp = 0;
  int64_t myTimeNs = 0;
  int64_t myInvocationCount = 0;
};

struct InstanceCountRecord {
  int myStamp = 0;
  int myClassNameId = 0;
  int myInstanceCount = 0;
  int64_t myTotalSize = 0;
};

// A node of the call tree that all threads share.
struct FrameRecord {
  static constexpr int NONE = -1;

  int myStamp = 0;
  int myParent = NONE;
  int myKey = 0;  // a code point
  int myFirstChild = NONE;
  int myNextSibling = NONE;
};

// Indexed by table id: when that table was last cleared.
struct TableGenerationRecord {
  int myStamp = 0;
};

struct SnapshotRecord {
  int myStamp = 0;
  int myNameId = 0;
  int64_t myFlags = 0;
};

// Indexed by TFI.
struct AllocInfoRecord {
  int myStamp = 0;
  int64_t myObjectCount = 0;
  int64_t myByteCount = 0;
  int64_t myCollectedAgeMs = 0;  // summed over the objects that have been collected
};

// Indexed by generation id.
struct GenerationRecord {
  int myStamp = 0;
  int myDescriptionId = 0;
  int64_t myUptimeMs = 0;
};

struct PropertyRecord {
  int myStamp = 0;
  int myNameId = 0;
  int myValue = 0;  // a number or a string id, depending on the name
};

struct _ThreadState {
  int trn = 0;
  int frame = 0;  // 0 if unknown
  int state = 0;  // JVMTI_THREAD_STATE_ bits
  int64_t cpuTimeNs = 0;
};

// Indexed by point number.
struct TelemetryRecord {
  static constexpr int FIXED_VALUE_COUNT = 12;
  static constexpr int UPTIME_VALUE = 11;  // in tenths of a second

  TelemetryRecord() { reset(); }

  // Keeps the vectors' storage for the next point in this slot.
  void reset() {
    myStamp = 0;
    myValues.clear();
    myValues.resize(FIXED_VALUE_COUNT);
    myThreadStates.clear();
    myHasThreadStates = false;
  }

  int myStamp = 0;
  RVector<int> myValues;  // the fixed values, then pairs in which any value may be a string id
  RVector<_ThreadState> myThreadStates;
  bool myHasThreadStates = false;
};

struct ExceptionRecord {
  int myStamp = 0;
  int myTrn = 0;
  int myThrowFrame = 0;
  int myCatchFrame = 0;
  int myClassNameId = 0;
  int64_t myCount = 0;
};

// A row of any event table; its EventTable reads and writes the columns.
struct EventRecord {
  int myStamp = 0;
  int myTableId = 0;
  int myEventId = 0;
  RVector<int> myValues;
};

struct CodePointRecord {
  int myStamp = 0;
  int myMethod = 0;
  int myLine = 0;
};

// Readers of these two see myTotal - myBase: the counters behind them only grow, so clearing moves the base.

// Indexed by method id.
struct CallCountRecord {
  int myStamp = 0;
  int64_t myTotal = 0;
  int64_t myBase = 0;
};

// Indexed like "alloc_point".
struct AllocObjectCountRecord {
  int myStamp = 0;
  int64_t myTotal = 0;
  int64_t myBase = 0;
};

struct AllocPointRecord {
  int myStamp = 0;
  int myCodePoint = 0;
  int myClassNameId = 0;
};
