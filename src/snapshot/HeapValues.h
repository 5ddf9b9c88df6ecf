#pragma once

#include <jni.h>

#include <cstdint>

class FileMemoryMapper;
class HeapDumpState;

// The two walks that write values into the placeholders of a heap dump. Zeros are there already. A walk ends early
// when the mapper fails. Both need ourLock.

void fillPrimitiveFields(HeapDumpState& state, FileMemoryMapper& mapper);

// Follows references from the roots, so those of garbage stay null. Also collects the constant-pool references.
void fillReferences(HeapDumpState& state, FileMemoryMapper& mapper);

// A primitive of the type with that descriptor letter: an integer's value, the bits of a float or double; else 0.
int64_t jvalueAsLong(int type, jvalue value);
