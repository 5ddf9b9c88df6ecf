/*
 * Fills the zeros that the record writers left in a heap dump, at the positions noted in
 * HeapDumpState and the class infos. fillDeferredFields works through the queue of primitive
 * values kept by the object walk, while fillReferences gets its values from a JVMTI walk that
 * starts at the roots. Both turn a report into a file position plus an offset and hand the value
 * to a WriteBatch, which has to be flushed at the end. Sub-records must therefore be written and
 * their positions known before either runs. findField and jvalueAsLong also serve the object walk.
 */
#include "snapshot/HeapValues.h"

#include <utility>

#include "foundation/Immortal.h"
#include "foundation/LimitedLogger.h"
#include "snapshot/FileMemoryMapper.h"
#include "snapshot/HeapDumpState.h"
#include "snapshot/HeapWalk.h"
#include "snapshot/WriteBatch.h"

namespace {

using Kind = _ClassInfo::Kind;

// Each kind of mismatch has a logger of its own, so that many warnings of one kind do not use up
// the limit of another.
LimitedLogger& ourInvalidIndexWarnings = immortal<LimitedLogger>();
LimitedLogger& ourStaticMismatchWarnings = immortal<LimitedLogger>();
LimitedLogger& ourPrimitiveMismatchWarnings = immortal<LimitedLogger>();

RString describeKind(const FieldValue& report) {
  return concat(" pe=", int{report.isPrimitive}, " se=", int{report.isStatic});
}

// Class data sharing maps in instances of classes that are not prepared yet (on JDK 17 also those of the object graphs
// that it refused, whose classes it never loads). The program cannot reach them before it initialises the class, and
// doing that here would change it. Nothing is wrong, so it is told once in the life of the process.
void tellOfUndescribedFields(const _ClassInfo& info) {
  static bool ourHaveTold = false;  // a heap dump holds ourLock
  // Sets the flag and yields its former value, so the first call alone gets past this line.
  if (std::exchange(ourHaveTold, true)) return;
  Logger::message(concat("WSN: objects that class data sharing mapped in for classes not yet prepared, such as ",
                         getStringText(info.nameId), ", are written without their fields, which the JVM does not ",
                         "describe; the program cannot reach them, and -Xshare:off leaves them out"));
}

}  // namespace

// Tests in an order that matters: the index must be in range before it selects a field, and the
// field's flags must match before a caller relies on its offset and size. The result points into
// info.fields and is not owned by the caller.
const _FieldInfo* findField(const _ClassInfo& info, const FieldValue& report) {
  if (info.hasUndescribedFields) {
    tellOfUndescribedFields(info);
    return nullptr;
  }
  // JVMTI's field index also counts the fields of superclasses and interfaces, so it is held
  // against all fields, not just the class's own.
  if (report.index < 0 || report.index >= info.fields.size()) {
    ourInvalidIndexWarnings.message(concat("warning: invalid field index: ", report.index, ' ',
                                           getStringText(info.nameId), " fieldCount=", info.fields.size(),
                                           describeKind(report)));
    return nullptr;
  }

  const _FieldInfo& field = info.fields[report.index];
  const auto mismatch = [&](const char* what) {
    return concat("warning: field ", what, " mismatch: ", report.index, ' ', getStringText(info.nameId),
                  " fn=", getStringText(field.nameId), describeKind(report));
  };
  if (field.isStatic() != report.isStatic) {
    ourStaticMismatchWarnings.message(mismatch("static/non-static"));
    return nullptr;
  }
  if (field.isPrimitive() != report.isPrimitive) {
    ourPrimitiveMismatchWarnings.message(mismatch("primitive/reference"));
    return nullptr;
  }
  return &field;
}

namespace {

class ValueWalk : public HeapWalk {
 public:
  ValueWalk(HeapDumpState& state, FileMemoryMapper& mapper)
      : myState(state), myMapper(mapper), myBatch(mapper, WriteBatch::capacityFor(state.objectCount())) {}

  void fillDeferredFields() {
    for (const DeferredField& deferred : myState.deferredFields) {
      // After a failure further values could not reach the file, so the rest of the queue is
      // dropped.
      if (myMapper.hasFailed()) break;
      if (deferred.object == 0) {
        putStaticField(*deferred.info, deferred.report);
      } else {
        putInstanceField(*deferred.info, deferred.object, deferred.report);
      }
    }
    // The batch may still hold values that are not in the file yet.
    myBatch.flush();
  }

  void fillReferences() {
    jvmtiHeapCallbacks callbacks{};
    callbacks.heap_reference_callback = callback<&ValueWalk::fill_references>;
    const HeapWalkScope walking;
    // With a null initial object JVMTI starts at the heap roots; untagged objects are not
    // reported.
    check(ourJVMTI->FollowReferences(JVMTI_HEAP_FILTER_UNTAGGED, nullptr, nullptr, &callbacks, this));
    myBatch.flush();
  }

 private:
  // The reference is written all the same.
  jint fill_references(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* where, jlong classTag,
                       jlong referrerClassTag, jlong size, jlong* tag, jlong* referrerTag, jint length) {
    const jint next = recordReference(kind, where, classTag, referrerClassTag, size, tag, referrerTag, length);
    // Without this bit JVMTI does not go on to the references of the thread object. An abort uses
    // another bit and so gets through.
    return myState.isHalfBuiltVirtualThread(*tag) ? next & ~JVMTI_VISIT_OBJECTS : next;
  }

  jint recordReference(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* where, jlong, jlong referrerClassTag,
                       jlong, jlong* tag, jlong* referrerTag, jint) {
    if (referrerTag == nullptr || referrerClassTag == 0) return control();  // a root
    const int referrer = myState.indexOf(*referrerTag);
    if (kind == JVMTI_HEAP_REFERENCE_CLASS) {
      // That is in the file already. But the referrer's fields come next, and its position is seldom in the cache.
      __builtin_prefetch(&myState.blockPosition(referrer));
      return control();
    }
    // The target is 0 if it has no sub-record; the zeros then stay, and the file holds no id that
    // leads nowhere.
    const int target = myState.writtenIndexOf(*tag);
    const _ClassInfo* info = referrer != 0 && target != 0 ? myState.getClassInfoByTag(referrerClassTag) : nullptr;
    if (info == nullptr) return control();

    if (info->kind == Kind::Plain && kind == JVMTI_HEAP_REFERENCE_FIELD) {
      putInstanceField(*info, referrer, {where->field.index, target, false, false});
    } else if (info->kind == Kind::ObjectArray && kind == JVMTI_HEAP_REFERENCE_ARRAY_ELEMENT) {
      putElement(*info, referrer, where->array.index, target);
    } else if (info->kind == Kind::JavaLangClass) {
      // The referrer is a class object, so its own tag, not that of its class, leads to the class
      // described.
      if (_ClassInfo* owner = myState.getClassInfoByTag(*referrerTag)) putClassReference(*owner, kind, where, target);
    }
    return control();
  }

  void putClassReference(_ClassInfo& info, jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* where,
                         int target) {
    switch (kind) {
      case JVMTI_HEAP_REFERENCE_STATIC_FIELD:
        return putStaticField(info, {where->field.index, target, false, true});
      case JVMTI_HEAP_REFERENCE_CLASS_LOADER:
        return putReference(info.dumpInfo.loaderPos, target);
      case JVMTI_HEAP_REFERENCE_SIGNERS:
        return putReference(info.dumpInfo.signersPos, target);
      case JVMTI_HEAP_REFERENCE_PROTECTION_DOMAIN:
        return putReference(info.dumpInfo.protectionDomainPos, target);
      case JVMTI_HEAP_REFERENCE_CONSTANT_POOL:
        // Has no placeholder, since the number of entries is unknown when the class dump is
        // written. writeClassLinks puts out the list.
        info.dumpInfo.constantPool.push({where->constant_pool.index, target});
        return;
      // The superclass and the interfaces, for example, are written from the class info instead.
      default:
        return;
    }
  }

  void putElement(const _ClassInfo& info, int array, int element, int target) {
    const int64_t block = findBlock(info, array, "array element", element);
    // An element outside the array would overwrite whatever follows it in the file.
    if (block != 0 && element >= 0 && element < myState.arrayLength(array)) {
      // With ids of 4 bytes, element 3 of a block at 1000 goes to 1012. The product is 64 bits
      // wide because a large array can exceed an int.
      putReference(block + int64_t{element} * OBJECT_ID_SIZE, target);
    }
  }

  void putInstanceField(const _ClassInfo& info, int object, const FieldValue& report) {
    const int64_t block =
        findBlock(info, object, report.isPrimitive ? "primitive field" : "reference field", report.index);
    if (block != 0) putFieldValue(info, block, report);
  }

  void putStaticField(const _ClassInfo& info, const FieldValue& report) {
    R_ASSERT(info.dumpInfo.staticFieldsPos > 0);
    putFieldValue(info, info.dumpInfo.staticFieldsPos, report);
  }

  void putFieldValue(const _ClassInfo& info, int64_t block, const FieldValue& report) {
    // A zero needs no write, and skipping it before findField also spares the lookup and its
    // warnings.
    const _FieldInfo* field = report.value != 0 ? findField(info, report) : nullptr;
    // An inherited static field is written with the class that declares it.
    if (field != nullptr && field->offset != _FieldInfo::NO_OFFSET) {
      myBatch.put(block + field->offset, report.value, field->size());
    }
  }

  void putReference(int64_t position, int target) {
    R_ASSERT(position > 0);
    myBatch.put(position, target, OBJECT_ID_SIZE);
  }

  // Counts one value as done. 0, after a warning, if the object has no placeholder.
  int64_t findBlock(const _ClassInfo& info, int object, const char* slotKind, int slot) {
    // 0 can mean "none" because a sub-record's head comes before its block, so no block starts at
    // 0.
    const int64_t block = myState.blockPosition(object);
    if (block == 0) {
      Logger::message(concat("warning: no field block position: objectIndex=", object, ' ', slotKind, " index=", slot,
                             " class=", getStringText(info.nameId)));
    } else {
      myState.progress.tick();
    }
    return block;
  }

  // Asked after each reference, so a failed mapper ends the walk at the next callback.
  jint control() const { return myMapper.hasFailed() ? JVMTI_VISIT_ABORT : JVMTI_VISIT_OBJECTS; }

  HeapDumpState& myState;
  // Serves only to ask for failure; the writes go through the batch.
  const FileMemoryMapper& myMapper;
  WriteBatch myBatch;
};

}  // namespace

void fillDeferredFields(HeapDumpState& state, FileMemoryMapper& mapper) {
  ValueWalk(state, mapper).fillDeferredFields();
}

void fillReferences(HeapDumpState& state, FileMemoryMapper& mapper) {
  ValueWalk(state, mapper).fillReferences();
}

int64_t jvalueAsLong(int type, jvalue value) {
  // JVMTI's primitive types have the descriptor letters as their values, so they can be passed in
  // unconverted.
  switch (type) {
    case 'Z':
      return value.z == JNI_TRUE ? 1 : 0;
    case 'B':
      // A negative value is sign-extended: -1 fills all 64 bits, and the writer takes only the
      // field's own low bytes.
      return value.b;
    case 'C':
      return value.c;
    case 'S':
      return value.s;
    case 'I':
    case 'F':
      // A float shares its bits with the int member, so 1.0f comes out as 0x3F800000, not as 1.
      return value.i;
    case 'J':
    case 'D':
      return value.j;
    default:
      // Callers treat 0 as nothing to write, so a value of an unknown type is left out.
      return 0;
  }
}
