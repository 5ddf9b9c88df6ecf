#include "support/Snapshot.h"

#include <algorithm>

#include "support/Files.h"
#include "support/Jvm.h"

namespace {

constexpr std::string_view MAGIC("QUORVEX_FILE_60000\0", 19);
constexpr int DATA_RECORD = 0x25;
constexpr int64_t FLAG_HEAP = 1;
// The length of a body too long for the field.
constexpr uint32_t UNKNOWN_LENGTH = 0xFFFFFFFF;
// A record of tables holds all of them, in ascending order.
constexpr int32_t LAST_TABLE = 19;

enum SubRecord { PROPERTIES = 1, TABLE = 2, EVENT_TABLE = 3, INTERFACES = 8, CONSTANT_POOL = 9 };

bool isSubRecord(int lead) {
  return lead == PROPERTIES || lead == TABLE || lead == EVENT_TABLE || lead == INTERFACES || lead == CONSTANT_POOL;
}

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
    const auto length = static_cast<uint32_t>(in.readInt());
    recordTags.push_back(tag);
    if (length == UNKNOWN_LENGTH) {
      // Only a data record can grow so long: the heap dump splits its segments. Its content shows where it ends.
      if (tag != DATA_RECORD) in.fail("a record of unknown length " + std::to_string(tag));
      ByteReader body(in);
      readDataRecord(body, true);
      in.readBytes(body.position() - in.position());
      continue;
    }
    ByteReader body = in.readSection(length);
    if (tag == DATA_RECORD) {
      readDataRecord(body, false);
    } else if (!hasHeap() || !myHeap->readRecord(tag, body)) {
      in.fail("unexpected record " + std::to_string(tag));
    }
    if (!body.atEnd()) body.fail("a record is longer than its content");
  }
  if (std::ranges::count(recordTags, DATA_RECORD) != (hasHeap() ? 4 : 2)) in.fail("the file is incomplete");
}

void Snapshot::readDataRecord(ByteReader& in, bool isOpenEnded) {
  while (!in.atEnd()) {
    // The next record's tag, which a properties record meets: it is 0x25, which leads no sub-record.
    if (isOpenEnded && !isSubRecord(ByteReader(in).readByte())) break;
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
      // What follows may be a name or a class record, whose tags lead sub-records too.
      if (isOpenEnded && id == LAST_TABLE) break;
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
