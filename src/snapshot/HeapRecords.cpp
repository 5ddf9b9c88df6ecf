/*
 * Writes the classes and objects of a heap dump from front to back, leaving zeros where a value is
 * not known yet. writeClassNames puts out the strings before the class records that use them.
 * writeClassDumps and writeObjects then append sub-records and note the file positions of the
 * zeros in the shared HeapDumpState and its class infos. The functions of HeapValues.cpp fill
 * those places through a mapper, so a position has to be taken exactly where its value starts.
 * writeClassLinks must follow that filling, because the constant-pool references it writes are
 * collected there.
 */
#include "snapshot/HeapRecords.h"

#include <algorithm>
#include <cstring>

#include "foundation/Logger.h"
#include "platform/SnapshotWriter.h"
#include "snapshot/HeapValues.h"
#include "snapshot/HeapWalk.h"
#include "snapshot/ObjectTags.h"

namespace {

constexpr int NO_STACK_TRACE = 0;

// Tells a reader which values follow and how wide the size is, so the bits must agree with what
// writeObjectInfoExt writes.
enum ObjectInfoFlag : int {
  INFO_OBJECT_ID = 0x1,
  INFO_ALLOCATION = 0x2,
  INFO_GENERATION = 0x4,
  INFO_LONG_SIZE = 0x8,
};

// A sub-record never spans two segments. `slots` is a cheap bound of its variable part, in units of 8 bytes.
void beginObject(SnapshotWriter& writer, HeapTag heapTag, int64_t slots, jlong tag, int index, jlong size) {
  // Leaves 1000 bytes for the fixed values. An object array of 10 elements asks for (10 + 125) * 8
  // = 1080 bytes, enough for ids of up to 8 bytes.
  constexpr int FIXED_SLOTS = 125;
  writer.ensureRecordRoom((slots + FIXED_SLOTS) * 8);
  writer.writeByte(heapTag);
  writeObjectInfoExt(writer, tag, size);
  writer.writeOID(index);
  writer.writeInt(NO_STACK_TRACE);
}

// Returns where the zeros begin, not where they end, so that a value can later be put at that very
// position.
int64_t writePlaceholder(SnapshotWriter& writer, int64_t size) {
  const int64_t position = writer.filePosition();
  writer.writeZeros(size);
  return position;
}

void writeStringRecord(SnapshotWriter& writer, int id) {
  const char* text = getStringText(id);
  const size_t length = std::strlen(text);
  writer.writeRecordHead(RECORD_STRING, OBJECT_ID_SIZE + length);
  writer.writeOID(id);
  writer.writeBytes(text, length);
}

void writeOwnFields(const _ClassInfo& info, bool statics, SnapshotWriter& writer) {
  const auto fields = info.ownFields();
  // putStaticField adds a field's offset to staticFieldsPos. That offset must therefore follow
  // this reverse order and count the name ids and type bytes in between.
  for (auto field = fields.rbegin(); field != fields.rend(); ++field) {
    if (field->isStatic() != statics) continue;
    writer.writeOID(field->nameId);
    writer.writeByte(toHprofType(field->type));
    if (statics) {
      writer.writeZeros(field->size());
    } else {
      writer.writeInt(field->modifiers);
    }
  }
}

void writeClassDump(jlong classTag, _ClassInfo& info, SnapshotWriter& writer) {
  // The counts go into the file before the entries, so they must use the same test as
  // writeOwnFields.
  const int staticCount = static_cast<int>(std::ranges::count_if(info.ownFields(), &_FieldInfo::isStatic));
  const int instanceCount = static_cast<int>(info.ownFields().size()) - staticCount;
  // A static field takes an id, a type byte and up to 8 bytes of value, which fit in 3 slots; an
  // instance field takes an id, a byte and an int, which fit in 2.
  beginObject(writer, HEAP_CLASS, 3 * staticCount + 2 * instanceCount, classTag, info.objectIndex,
              info.classObjectSize);

  writer.writeOID(getObjectIndex(info.superclassTag));
  // These three stay 0 unless the walk of the references reports a loader, signers or a protection
  // domain.
  info.dumpInfo.loaderPos = writePlaceholder(writer, OBJECT_ID_SIZE);
  info.dumpInfo.signersPos = writePlaceholder(writer, OBJECT_ID_SIZE);
  info.dumpInfo.protectionDomainPos = writePlaceholder(writer, OBJECT_ID_SIZE);
  writer.writeOID(0);  // two reserved ids
  writer.writeOID(0);
  writer.writeInt(info.instanceSize);
  writer.writeShort(0);  // the constant pool comes with the class links

  writer.writeShort(staticCount);
  info.dumpInfo.staticFieldsPos = writer.filePosition();
  writeOwnFields(info, true, writer);
  writer.writeShort(instanceCount);
  writeOwnFields(info, false, writer);
}

// Writes the sub-records of all objects in one walk, since each walk looks up the tag of every object, which on JDK 21
// and later is a random access: instances with their primitive fields, object arrays with room for their elements, and
// primitive arrays. It also keeps the length of every array.
//
// The JVM reports an instance's primitive fields right after the instance, so its sub-record waits for them until the
// next object comes. The fields of any other object wait for the map phase, and so do the static fields, since the
// class dumps are written already.
class ObjectWalk : public HeapWalk {
 public:
  ObjectWalk(HeapDumpState& state, SnapshotWriter& writer) : myState(state), myWriter(writer) {}

  void run() {
    jvmtiHeapCallbacks callbacks{};
    callbacks.heap_iteration_callback = callback<&ObjectWalk::dump_object>;
    callbacks.primitive_field_callback = callback<&ObjectWalk::dump_primitive_field>;
    callbacks.array_primitive_value_callback = callback<&ObjectWalk::dump_primitive_array>;
    iterateThroughTaggedObjects(this, callbacks);
    // No further object comes to push out the last instance, so it would be missing without this.
    writePendingInstance();
  }

 private:
  // An instance whose sub-record waits for its primitive fields.
  struct PendingInstance {
    jlong tag = 0;
    int index = 0;  // 0 if there is none
    jlong size = 0;
    const _ClassInfo* info = nullptr;
  };

  jint dump_object(jlong classTag, jlong size, jlong* tag, jint length) {
    // Must come before the early returns below: fields reported from now on belong to another
    // object, even if that one is skipped.
    writePendingInstance();
    myState.progress.tick();
    const int index = myState.indexOf(*tag);
    if (index == 0 || classTag == 0) return JVMTI_VISIT_OBJECTS;
    // JVMTI gives -1 for an object that is not an array, so the entry of such an object stays 0,
    // like that of an empty array.
    if (length > 0) myState.arrayLength(index) = length;
    if (myState.blockPosition(index) != 0) return JVMTI_VISIT_OBJECTS;
    const _ClassInfo* info = myState.getClassInfoByTag(classTag);
    if (info == nullptr) return JVMTI_VISIT_OBJECTS;

    // A class object takes neither branch, as its class dump is written already. A primitive array
    // is written by its own callback.
    if (info->kind == _ClassInfo::Kind::ObjectArray) {
      begin(HEAP_OBJECT_ARRAY, length, *tag, index, size);
      myWriter.writeInt(length);
      myWriter.writeOID(info->objectIndex);
      myState.blockPosition(index) = writePlaceholder(myWriter, int64_t{length} * OBJECT_ID_SIZE);
      myState.referenceCountEstimation += length;
    } else if (info->kind == _ClassInfo::Kind::Plain) {
      myPending = {*tag, index, size, info};
      // The buffer is shared by successive instances. It has to start as zeros, since zero values
      // are not put into it.
      myPendingFields.clear();
      myPendingFields.resize(info->instanceSize);
    }
    return JVMTI_VISIT_OBJECTS;
  }

  jint dump_primitive_field(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* where, jlong classTag,
                            jlong* tag, jvalue value, jvmtiPrimitiveType type) {
    const int index = tag != nullptr && classTag != 0 ? myState.indexOf(*tag) : 0;
    const _ClassInfo* info = index != 0 ? myState.getClassInfoByTag(classTag) : nullptr;
    // These are the bits, not the number: a float of -0.0 is not 0 here and is written.
    const int64_t bits = jvalueAsLong(type, value);
    if (info == nullptr || bits == 0) return JVMTI_VISIT_OBJECTS;  // a zero is in the file already

    if (info->kind == _ClassInfo::Kind::Plain && kind == JVMTI_HEAP_REFERENCE_FIELD) {
      const FieldValue report{where->field.index, bits, true, false};
      if (index == myPending.index && info == myPending.info) {
        putPendingField(report);
      } else {
        myState.deferredFields.push({info, index, report});
      }
    } else if (info->kind == _ClassInfo::Kind::JavaLangClass && kind == JVMTI_HEAP_REFERENCE_STATIC_FIELD) {
      // classTag stands for java.lang.Class here; the class that has the field is found by the tag
      // of the class object itself.
      if (const _ClassInfo* owner = myState.getClassInfoByTag(*tag)) {
        // Object index 0 marks the field as static for fillDeferredFields.
        myState.deferredFields.push({owner, 0, {where->field.index, bits, true, true}});
      }
    }
    return JVMTI_VISIT_OBJECTS;
  }

  jint dump_primitive_array(jlong, jlong size, jlong* tag, jint length, jvmtiPrimitiveType type, const void* elements) {
    writePendingInstance();
    const int index = myState.indexOf(*notNull(tag));
    if (getPrimitiveSize(type) <= 0) {
      Logger::message(concat("warning: w_p_a: bad type: ", static_cast<int>(type), " objectIndex: ", index));
    } else if (index != 0) {
      // One slot per element is enough for the widest types, long and double. No block position is
      // kept, since the elements are written at once.
      begin(HEAP_PRIMITIVE_ARRAY, length, *tag, index, size);
      myWriter.writeInt(length);
      myWriter.writeByte(toHprofType(type));
      myWriter.writePrimitives(notNull(elements), type, length);
    }
    return JVMTI_VISIT_OBJECTS;
  }

  // Big-endian, as the file is.
  void putPendingField(const FieldValue& report) {
    const _FieldInfo* field = findField(*myPending.info, report);
    if (field == nullptr || field->offset == _FieldInfo::NO_OFFSET) return;
    const int size = field->size();
    R_ASSERT(field->offset >= 0 && field->offset + size <= myPendingFields.size());
    for (int i = 0; i < size; i++) {
      // The highest byte goes first: the int 258 is shifted by 24, 16, 8 and 0 and gives 0, 0, 1,
      // 2.
      myPendingFields[field->offset + i] = static_cast<unsigned char>(report.value >> 8 * (size - 1 - i));
    }
  }

  void writePendingInstance() {
    if (myPending.index == 0) return;
    const _ClassInfo& info = *myPending.info;
    begin(HEAP_INSTANCE, info.instanceSize, myPending.tag, myPending.index, myPending.size);
    myWriter.writeOID(info.objectIndex);
    myWriter.writeInt(info.instanceSize);
    // Taken after the class id and the length, because field offsets count from the first field
    // byte. It is set even if the instance has no fields.
    myState.blockPosition(myPending.index) = myWriter.filePosition();
    if (!myPendingFields.isEmpty()) myWriter.writeBytes(myPendingFields.data(), myPendingFields.size());
    myState.referenceCountEstimation += info.instanceFieldCount;
    // Sets the index back to 0, so that another call before the next instance writes nothing.
    myPending = {};
  }

  void begin(HeapTag heapTag, int64_t slots, jlong tag, int index, jlong size) {
    beginObject(myWriter, heapTag, slots, tag, index, size);
    // The walk of the references later asks for this mark, and leaves a reference null if its
    // target has none.
    myState.markWritten(index);
  }

  HeapDumpState& myState;
  SnapshotWriter& myWriter;
  PendingInstance myPending;
  RVector<unsigned char> myPendingFields;
};

}  // namespace

void writeObjectInfoExt(AbstractWriter& writer, jlong tag, jlong size) {
  const RecordedObjectInfo info = retrieveJavaObjectInfo(tag);
  const bool hasLongSize = size > INT32_MAX;
  if (size < 0) {
    Logger::message(concat("warning: negative size ", size, " (as unsigned int: ", static_cast<uint32_t>(size), ')'));
  }

  // An object of 48 bytes with object id 7 and no allocation gets the flags 4 | 1 = 5, then the
  // ints 48, its generation and 7. A size of 3000000000 exceeds INT32_MAX and takes 8 bytes
  // instead of 4.
  writer.writeByte(INFO_GENERATION | (info.objectId != 0 ? INFO_OBJECT_ID : 0) | (info.trn != 0 ? INFO_ALLOCATION : 0) |
                   (hasLongSize ? INFO_LONG_SIZE : 0));
  if (hasLongSize) {
    writer.writeLong(size);
  } else {
    writer.writeInt(static_cast<int>(size));
  }
  writer.writeInt(getGeneration(tag));
  if (info.objectId != 0) writer.writeInt(info.objectId);
  if (info.trn != 0) {
    writer.writeInt(info.trn);
    writer.writeInt(info.frame);
    writer.writeLong(info.allocationTimeMs);
  }
}

void writeClassNames(const HeapDumpState& state, SnapshotWriter& writer) {
  for (auto [tag, info] : state.classes) {
    for (const _FieldInfo& field : info->ownFields()) writeStringRecord(writer, field.nameId);
    writeStringRecord(writer, info->nameId);
  }

  int serial = 0;
  for (auto [tag, info] : state.classes) {
    // The length covers exactly the four values below: two ids and two ints.
    writer.writeRecordHead(RECORD_CLASS, 2 * OBJECT_ID_SIZE + 2 * sizeof(int32_t));
    writer.writeInt(++serial);
    writer.writeOID(info->objectIndex);
    writer.writeInt(NO_STACK_TRACE);
    writer.writeOID(info->nameId);
  }
}

void writeClassDumps(HeapDumpState& state, SnapshotWriter& writer) {
  for (auto [tag, info] : state.classes) {
    writeClassDump(tag, *info, writer);
    // Class objects count as written before the objects are walked, so references to them can be
    // filled in.
    state.markWritten(info->objectIndex);
  }
}

void writeObjects(HeapDumpState& state, SnapshotWriter& writer) {
  ObjectWalk(state, writer).run();
}

void writeClassLinks(const HeapDumpState& state, SnapshotWriter& writer) {
  const auto beginList = [&](DataTag dataTag, const _ClassInfo& info, int count) {
    // Without entries the head is left out too, and the loop after the call writes nothing.
    if (count == 0) return;
    writer.writeByte(dataTag);
    writer.writeOID(info.objectIndex);
    writer.writeInt(count);
  };

  writer.beginTag(RECORD_DATA);
  for (auto [tag, info] : state.classes) {
    beginList(DATA_CONSTANT_POOL, *info, info->dumpInfo.constantPool.size());
    for (const auto& [poolIndex, objectIndex] : info->dumpInfo.constantPool) {
      writer.writeInt(poolIndex);
      writer.writeOID(objectIndex);
    }
    beginList(DATA_INTERFACES, *info, info->interfaceTags.size());
    for (const jlong implemented : info->interfaceTags) writer.writeOID(getObjectIndex(implemented));
  }
  writer.endTag();
}
