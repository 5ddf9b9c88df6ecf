#pragma once

#include <jni.h>

#include <cstdint>

class FileMemoryMapper;
class HeapDumpState;
class _ClassInfo;
struct _FieldInfo;
struct FieldValue;

// These write values into the placeholders of a heap dump. Zeros are there already. They end early when the mapper
// fails. Both need ourLock.

// The primitive fields that the walk of the records left behind.
void fillDeferredFields(HeapDumpState& state, FileMemoryMapper& mapper);

// Follows references from the roots, so those of garbage stay null. Also collects the constant-pool references.
void fillReferences(HeapDumpState& state, FileMemoryMapper& mapper);

// The field of the class that the JVM reports; null, after a warning, if the report does not fit what we know of the
// class.
const _FieldInfo* findField(const _ClassInfo& info, const FieldValue& report);

// A primitive of the type with that descriptor letter: an integer's value, the bits of a float or double; else 0.
int64_t jvalueAsLong(int type, jvalue value);
