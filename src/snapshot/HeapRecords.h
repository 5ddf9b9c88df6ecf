#pragma once

#include <jvmti.h>

#include "snapshot/HeapDumpState.h"

class AbstractWriter;
class SnapshotWriter;

// The records of classes and objects in a heap dump, in the order in which they are called. All need ourLock.

// Keeps the length of every array; for other objects it stays 0.
void recordArrayLengths(HeapDumpState& state);

// The string records of all class and field names, then the class records.
void writeClassNames(const HeapDumpState& state, SnapshotWriter& writer);

// These three write into the open heap segment, and begin another when it is full. The first two leave zeros for the
// values, and note where those are.
void writeClassDumps(HeapDumpState& state, SnapshotWriter& writer);
void writeInstancesAndObjectArrays(HeapDumpState& state, SnapshotWriter& writer);
void writePrimitiveArrays(HeapDumpState& state, SnapshotWriter& writer);

// The record of constant-pool references and interfaces.
void writeClassLinks(const HeapDumpState& state, SnapshotWriter& writer);

// What follows the tag byte of every class, instance and array: its size, generation and allocation.
void writeObjectInfoExt(AbstractWriter& writer, jlong tag, jlong size);
