#pragma once

#include <cstdint>

class DB;
class SnapshotWriter;

// Begins a snapshot file: the magic text, then the record with the properties and the shapes of the event tables. The
// object count among the properties is 0 until SnapshotWriter::writeOidCount. Needs ourLock.
void writeSnapshotHeaderAndEventTableDescriptionsNew(DB* db, SnapshotWriter& writer, int64_t flags, int kind);
