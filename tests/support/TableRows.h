#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The rows of the twenty built-in tables, field for field as a table stream carries them.
// A field whose name ends in "Id" after a text's name is a string id; a TRN is a thread's running number.

enum class TableId {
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

inline constexpr int TABLE_ID_COUNT = 20;

// The live rows of one table, by row index.
template <typename Row>
using Rows = std::map<int32_t, Row>;

struct StampedRow {
  int32_t stamp = 0;
};

struct StringRow : StampedRow {
  std::optional<std::string> text;
};

struct ThreadRow : StampedRow {
  int32_t nameId = 0;
  int32_t groupNameId = 0;
  int32_t tfiSlot = 0;  // 0 once the thread has been folded into "<Oldest finished threads>"
  int32_t trn = 0;
  int64_t nativeThreadId = 0;
  int32_t isDaemon = 0;
  int64_t startUptimeNs = 0;
  int64_t endUptimeNs = 0;
};

struct MethodRow : StampedRow {
  int32_t nameId = 0;
  int32_t parametersId = 0;
  int32_t classNameId = 0;
  int32_t returnTypeId = 0;
  int32_t sourceFileId = 0;
  int32_t flags = 0;
};

struct ThreadFrameRow : StampedRow {
  int32_t tfiSlot = 0;
  int32_t frame = 0;
};

struct MonitorRow : StampedRow {
  int32_t trn = 0;
  int32_t frame = 0;
  int32_t ownerTrn = 0;
  int32_t classNameId = 0;
  int64_t totalTimeNs = 0;
  int64_t count = 0;
};

// Has the index of its ThreadFrameRow.
struct CpuProfilingRow : StampedRow {
  int64_t timeNs = 0;
  int64_t invocationCount = 0;
};

struct InstanceCountRow : StampedRow {
  int32_t classNameId = 0;
  int32_t instanceCount = 0;
  int64_t totalSize = 0;
};

struct FrameRow : StampedRow {
  int32_t parent = 0;
  int32_t codePoint = 0;
  int32_t firstChild = 0;
  int32_t nextSibling = 0;
};

// Has the id of the table that was cleared as its index.
struct TableGenerationRow : StampedRow {};

struct SnapshotRow : StampedRow {
  int32_t nameId = 0;
  int64_t flags = 0;
};

// Has the index of its ThreadFrameRow.
struct AllocInfoRow : StampedRow {
  int64_t objectCount = 0;
  int64_t byteCount = 0;
  int64_t collectedAgeMs = 0;
};

struct GenerationRow : StampedRow {
  int32_t descriptionId = 0;
  int64_t uptimeMs = 0;
};

struct PropertyRow : StampedRow {
  int32_t nameId = 0;
  int32_t value = 0;
};

struct TelemetryRow : StampedRow {
  struct ThreadState {
    int32_t trn = 0;
    int32_t frame = 0;
    int32_t state = 0;
    int64_t cpuTimeNs = 0;
  };

  std::array<int32_t, 12> values{};
  std::vector<std::pair<int32_t, int32_t>> pairs;
  std::optional<std::vector<ThreadState>> threadStates;  // none unless stack telemetry was on
};

struct ExceptionRow : StampedRow {
  int32_t trn = 0;
  int32_t throwFrame = 0;
  int32_t catchFrame = 0;
  int32_t classNameId = 0;
  int64_t count = 0;
};

struct EventRow : StampedRow {
  int32_t table = 0;
  int32_t eventId = 0;
  std::vector<int32_t> slots;
};

struct CodePointRow : StampedRow {
  int32_t method = 0;
  int32_t line = 0;
};

// Has the index of its MethodRow (calls) or AllocPointRow (objects).
struct CountRow : StampedRow {
  int64_t count = 0;
};

struct AllocPointRow : StampedRow {
  int32_t codePoint = 0;
  int32_t classNameId = 0;
};
