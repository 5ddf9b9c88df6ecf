#pragma once

class HeapDumpState;
class SnapshotWriter;

// Writes a sub-record for every GC root into the open heap segment. Needs ourLock.
void writeRoots(const HeapDumpState& state, SnapshotWriter& writer);
