#pragma once

#include <cstdint>

// The numbers of the snapshot file. docs/snapshot-format.md describes it.

enum SnapshotFlag : int64_t {
  // From the caller. Any other bit that it sets reaches the header unchanged.
  SNAPSHOT_WITH_HEAP = 0x1,
  SNAPSHOT_WITHOUT_PROGRESS = 0x800,

  // Added for the header.
  SNAPSHOT_WITH_TRACING_RESULTS = 0x8,
  SNAPSHOT_ALWAYS = 0x200,
  SNAPSHOT_AGENT_ATTACHED = 0x4000,
  SNAPSHOT_AGENT_LOADED_AT_START = 0x8000,
};

enum RecordTag : int {
  RECORD_STRING = 0x01,
  RECORD_CLASS = 0x02,
  RECORD_HEAP_SEGMENT = 0x1C,
  RECORD_DATA = 0x25,
  RECORD_HEAP_END = 0x2C,
};

// What a RECORD_DATA holds.
enum DataTag : int {
  DATA_PROPERTIES = 1,
  DATA_TABLE = 2,
  DATA_EVENT_TABLE = 3,
  DATA_INTERFACES = 8,
  DATA_CONSTANT_POOL = 9,
};

// What a RECORD_HEAP_SEGMENT holds.
enum HeapTag : int {
  HEAP_CLASS = 0x20,
  HEAP_INSTANCE = 0x21,
  HEAP_OBJECT_ARRAY = 0x22,
  HEAP_PRIMITIVE_ARRAY = 0x23,
  HEAP_ROOT = 0xFF,
};

// On both word sizes.
inline constexpr int OBJECT_ID_SIZE = 4;
