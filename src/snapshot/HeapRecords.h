#pragma once

#include <jvmti.h>

#include "snapshot/HeapDumpState.h"

class AbstractWriter;
class SnapshotWriter;

// The records of classes and objects in a heap dump, in the order in which they are called. All need ourLock.

// The string records of all class and field names, then the class records.
void writeClassNames(const HeapDumpState& state, SnapshotWriter& writer);

// These two write into the open heap segment, and begin another when it is full. They leave zeros for the values that
// they cannot write, and note where those are.
void writeClassDumps(HeapDumpState& state, SnapshotWriter& writer);
// Every object's sub-record, in the order of the heap, and the length of every array; for other objects that stays 0.
void writeObjects(HeapDumpState& state, SnapshotWriter& writer);

// The record of constant-pool references and interfaces.
void writeClassLinks(const HeapDumpState& state, SnapshotWriter& writer);

// What follows the tag byte of every class, instance and array: its size, generation and allocation.
void writeObjectInfoExt(AbstractWriter& writer, jlong tag, jlong size);
