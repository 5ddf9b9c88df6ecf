#include "support/Snapshot.h"

#include <algorithm>

#include "support/Files.h"
#include "support/Jvm.h"

namespace {

constexpr std::string_view MAGIC("QUORVEX_FILE_60000\0", 19);
constexpr int DATA_RECORD = 0x25;
constexpr int64_t FLAG_HEAP = 1;

enum SubRecord { PROPERTIES = 1, TABLE = 2, EVENT_TABLE = 3 };

}  // namespace

Snapshot Snapshot::read(const std::filesystem::path& file) try {
  const std::string bytes = contentsOf(file);
  if (!bytes.starts_with(MAGIC)) throw FormatError("not a snapshot");
  ByteReader in({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, ByteReader::Order::BigEndian);
  in.readBytes(MAGIC.size());

  Snapshot snapshot;
  snapshot.file = file;
  snapshot.kind = in.readInt();
  snapshot.creationTimeMs = in.readLong();
  snapshot.readRecords(in);
  checkIds(snapshot);
  if (snapshot.hasHeap()) snapshot.myHeap->resolve(snapshot, std::stoi(snapshot.header.at("oid_count")));
  return snapshot;
} catch (const FormatError& error) {
  throw FormatError(file.string() + ": " + error.what());
}

void Snapshot::readRecords(ByteReader& in) {
  while (!in.atEnd()) {
    const int tag = in.readByte();
    if (in.readInt() != 0) in.fail("a record with a time");
    ByteReader body = in.readSection(static_cast<uint32_t>(in.readInt()));
    recordTags.push_back(tag);
    if (tag == DATA_RECORD) {
      readDataRecord(body);
    } else if (!hasHeap() || !myHeap->readRecord(tag, body)) {
      in.fail("unexpected record " + std::to_string(tag));
    }
    if (!body.atEnd()) body.fail("a record is longer than its content");
  }
  if (std::ranges::count(recordTags, DATA_RECORD) != (hasHeap() ? 4 : 2)) in.fail("the file is incomplete");
}

void Snapshot::readDataRecord(ByteReader& in) {
  while (!in.atEnd()) {
    const int subRecord = in.readByte();
    if (subRecord == PROPERTIES) {
      for (int count = in.readCount(); count > 0; count--) {
        const std::string key = in.readString();
        header[key] = in.readString();
      }
      if ((flags() & FLAG_HEAP) != 0) myHeap = std::make_shared<Heap>();
    } else if (subRecord == TABLE) {
      const int32_t id = in.readInt();
      readTable(id, in);
    } else if (subRecord == EVENT_TABLE) {
      const int32_t id = in.readInt();
      eventTableDescriptions[id] = in.readString();
    } else if (!hasHeap() || !myHeap->readClassLinks(subRecord, in)) {
      in.fail("unexpected sub-record " + std::to_string(subRecord));
    }
  }
}

const Heap& Snapshot::heap() const {
  if (!hasHeap()) throw std::logic_error(file.string() + " is not a memory snapshot");
  return *myHeap;
}

InstanceCountRow Snapshot::instanceCountOf(std::string_view className) const {
  InstanceCountRow sum;
  for (const auto& [index, row] : instanceCounts) {
    if (text(row.classNameId) != className) continue;
    sum.classNameId = row.classNameId;
    sum.instanceCount += row.instanceCount;
    sum.totalSize += row.totalSize;
  }
  return sum;
}

Snapshot snapshotOf(const Jvm& jvm) {
  const auto files = jvm.snapshotFiles();
  if (files.size() != 1) throw std::runtime_error("the JVM left " + std::to_string(files.size()) + " snapshots");
  return Snapshot::read(files[0]);
}

std::vector<Snapshot> snapshotsOf(const Jvm& jvm) {
  std::vector<Snapshot> snapshots;
  for (const auto& file : jvm.snapshotFiles()) snapshots.push_back(Snapshot::read(file));
  return snapshots;
}
