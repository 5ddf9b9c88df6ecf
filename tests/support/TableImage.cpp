// Reading table streams into a TableImage. Its queries are in TableImageQueries.cpp.

#include "support/TableImage.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

constexpr int32_t END_OF_STREAM = -1;
constexpr int32_t NO_THREAD_STATES = -1;

void readField(ByteReader& in, int32_t& field) {
  field = in.readInt();
}

void readField(ByteReader& in, int64_t& field) {
  field = in.readLong();
}

void readFields(ByteReader& in, auto&... fields) {
  (readField(in, fields), ...);
}

void readBody(ByteReader& in, StringRow& row) {
  row.text = in.readOptionalString();
}

void readBody(ByteReader& in, ThreadRow& row) {
  readFields(in, row.nameId, row.groupNameId, row.tfiSlot, row.trn, row.nativeThreadId, row.isDaemon, row.startUptimeNs,
             row.endUptimeNs);
}

void readBody(ByteReader& in, MethodRow& row) {
  readFields(in, row.nameId, row.parametersId, row.classNameId, row.returnTypeId, row.sourceFileId, row.flags);
}

void readBody(ByteReader& in, ThreadFrameRow& row) {
  readFields(in, row.tfiSlot, row.frame);
}

void readBody(ByteReader& in, MonitorRow& row) {
  readFields(in, row.trn, row.frame, row.ownerTrn, row.classNameId, row.totalTimeNs, row.count);
}

void readBody(ByteReader& in, CpuProfilingRow& row) {
  readFields(in, row.timeNs, row.invocationCount);
}

void readBody(ByteReader& in, InstanceCountRow& row) {
  readFields(in, row.classNameId, row.instanceCount, row.totalSize);
}

void readBody(ByteReader& in, FrameRow& row) {
  readFields(in, row.parent, row.codePoint, row.firstChild, row.nextSibling);
}

void readBody(ByteReader&, TableGenerationRow&) {}

void readBody(ByteReader& in, SnapshotRow& row) {
  readFields(in, row.nameId, row.flags);
}

void readBody(ByteReader& in, AllocInfoRow& row) {
  readFields(in, row.objectCount, row.byteCount, row.collectedAgeMs);
}

void readBody(ByteReader& in, GenerationRow& row) {
  readFields(in, row.descriptionId, row.uptimeMs);
}

void readBody(ByteReader& in, PropertyRow& row) {
  readFields(in, row.nameId, row.value);
}

void readBody(ByteReader& in, TelemetryRow& row) {
  const int32_t pairCount = in.readCount();
  const int32_t stateCount = in.readInt();
  if (stateCount < NO_THREAD_STATES) {
    in.fail("bad count of thread states");
  }
  for (int32_t& value : row.values) {
    value = in.readInt();
  }
  for (int32_t i = 0; i < pairCount; i++) {
    auto& [key, value] = row.pairs.emplace_back();
    readFields(in, key, value);
  }
  if (stateCount != NO_THREAD_STATES) {
    auto& states = row.threadStates.emplace();
    for (int32_t i = 0; i < stateCount; i++) {
      auto& thread = states.emplace_back();
      readFields(in, thread.trn, thread.frame, thread.state, thread.cpuTimeNs);
    }
  }
}

void readBody(ByteReader& in, ExceptionRow& row) {
  readFields(in, row.trn, row.throwFrame, row.catchFrame, row.classNameId, row.count);
}

void readBody(ByteReader& in, EventRow& row) {
  readFields(in, row.table, row.eventId);
  for (int32_t left = in.readCount(); left > 0; left--) {
    row.slots.push_back(in.readInt());
  }
}

void readBody(ByteReader& in, CodePointRow& row) {
  readFields(in, row.method, row.line);
}

void readBody(ByteReader& in, CountRow& row) {
  readFields(in, row.count);
}

void readBody(ByteReader& in, AllocPointRow& row) {
  readFields(in, row.codePoint, row.classNameId);
}

template <typename Row>
TableImage::Changes readRows(ByteReader& in, Rows<Row>& rows, int32_t& highestStamp) {
  TableImage::Changes changes;
  int32_t previousIndex = -1;
  for (int32_t left = in.readCount(); left > 0; left--) {
    const int32_t index = in.readInt();
    const int32_t stamp = in.readInt();
    if (index <= previousIndex || stamp == 0 || stamp == std::numeric_limits<int32_t>::min()) {
      in.fail("bad row " + std::to_string(index) + " with stamp " + std::to_string(stamp));
    }
    previousIndex = index;
    highestStamp = std::max(highestStamp, std::abs(stamp));

    if (stamp > 0) {
      Row& row = rows[index] = Row();
      row.stamp = stamp;
      readBody(in, row);
      changes.changed.push_back(index);
    } else {
      rows.erase(index);
      changes.deleted.push_back(index);
    }
  }
  return changes;
}

}  // namespace

template <typename Visitor>
auto TableImage::withTable(int32_t tableId, Visitor&& visit) {
  // clang-format off
    switch (static_cast<TableId>(tableId)) {
        case TableId::Strings: return visit(strings);
        case TableId::Threads: return visit(threads);
        case TableId::Methods: return visit(methods);
        case TableId::ThreadFrames: return visit(threadFrames);
        case TableId::Monitors: return visit(monitors);
        case TableId::CpuProfiling: return visit(cpuProfiling);
        case TableId::InstanceCounts: return visit(instanceCounts);
        case TableId::Frames: return visit(frames);
        case TableId::TableGenerations: return visit(tableGenerations);
        case TableId::Snapshots: return visit(snapshots);
        case TableId::AllocInfo: return visit(allocInfo);
        case TableId::Generations: return visit(generations);
        case TableId::Properties: return visit(properties);
        case TableId::Telemetry: return visit(telemetry);
        case TableId::Exceptions: return visit(exceptions);
        case TableId::Events: return visit(events);
        case TableId::CodePoints: return visit(codePoints);
        case TableId::CallCounts: return visit(callCounts);
        case TableId::AllocPoints: return visit(allocPoints);
        case TableId::AllocObjectCounts: return visit(allocObjectCounts);
    }
  // clang-format on
  throw FormatError("no table has the id " + std::to_string(tableId));
}

TableImage::Changes TableImage::readTable(int32_t tableId, ByteReader& in) {
  Changes changes = withTable(tableId, [&](auto& rows) { return readRows(in, rows, mySinceStamps.at(tableId)); });
  dropClearedRows();
  return changes;
}

std::map<TableId, TableImage::Changes> TableImage::readStream(std::span<const uint8_t> bytes, ByteReader::Order order) {
  std::map<TableId, Changes> changes;
  ByteReader in(bytes, order);
  for (int32_t tableId = in.readInt(); tableId != END_OF_STREAM; tableId = in.readInt()) {
    changes[static_cast<TableId>(tableId)] = readTable(tableId, in);
  }
  if (!in.atEnd()) {
    in.fail("bytes after the end of the stream");
  }
  return changes;
}

// Clearing leaves no deletion marks. The stamp advances after every image, so what was read before a clearing is
// older than its mark, and what was recorded after it is not.
void TableImage::dropClearedRows() {
  for (const auto& generation : tableGenerations) {
    withTable(generation.first, [&](auto& rows) {
      std::erase_if(rows, [&](const auto& row) { return row.second.stamp < generation.second.stamp; });
    });
  }
  if (const auto start = property("zfx.telemetry.new.start.index")) {
    telemetry.erase(telemetry.begin(), telemetry.lower_bound(*start));
  }
}
