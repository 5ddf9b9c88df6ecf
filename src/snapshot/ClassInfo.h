#pragma once

#include <jvmti.h>

#include <cstdint>
#include <memory>
#include <span>

#include "foundation/AbstractWriter.h"
#include "foundation/RMap.h"
#include "foundation/RSet.h"
#include "foundation/RVector.h"
#include "snapshot/SnapshotFormat.h"

struct _FieldInfo {
  static constexpr int REFERENCE = 0;
  static constexpr int NO_OFFSET = -1;
  static constexpr int STATIC_MODIFIER = 0x0008;

  int type;  // a primitive's descriptor letter, or REFERENCE
  int nameId;
  int modifiers;
  // Of the value: in an instance's field block or, if static, from the class dump's first static field. An inherited
  // static field has none.
  int offset = NO_OFFSET;

  bool isStatic() const { return (modifiers & STATIC_MODIFIER) != 0; }
  bool isPrimitive() const { return type != REFERENCE; }
  int size() const { return isPrimitive() ? getPrimitiveSize(type) : OBJECT_ID_SIZE; }
};

// What a heap dump needs to know of a class, gathered beforehand because heap callbacks cannot ask the JVM.
class _ClassInfo {
 public:
  enum class Kind { Plain, JavaLangClass, ObjectArray, PrimitiveArray };

  struct ConstantPoolReference {
    int poolIndex;
    int objectIndex;
  };

  // Filled in while the dump is written.
  struct DumpInfo {
    // The places of the class dump's placeholders in the file.
    int64_t loaderPos = 0;
    int64_t signersPos = 0;
    int64_t protectionDomainPos = 0;
    int64_t staticFieldsPos = 0;
    RVector<ConstantPoolReference, 1> constantPool;
  };

  // Needs ourLock. The class, its superclasses and its interfaces have their tags for this dump.
  _ClassInfo(JNIEnv* env, jclass klass);

  std::span<const _FieldInfo> ownFields() const { return {fields.begin() + firstOwnField, fields.end()}; }

  // Kept here because the tag of a recorded class stops leading to it if the class is unloaded during the dump.
  const int objectIndex;
  int nameId = 0;
  Kind kind = Kind::Plain;
  jlong superclassTag = 0;
  jlong classObjectSize = 0;
  RVector<jlong, 2> interfaceTags;

  // By JVMTI field index: those of all interfaces, of the superclasses from the top down, then its own. A class that
  // the JVM has not prepared has none.
  RVector<_FieldInfo, 4> fields;
  // Not prepared, and not an array: JVMTI reports the values of its instances' fields but will not describe the fields
  // (JRockit aside).
  bool hasUndescribedFields = false;
  int firstOwnField = 0;
  int instanceFieldCount = 0;  // inherited ones included
  int instanceSize = 0;        // of an instance's field block

  DumpInfo dumpInfo;

 private:
  void addClassFields(JNIEnv* env, jclass klass, RSet<jlong>& seen);
  void addDeclaredFields(jclass klass);
  void layOutFields();
};

// By class tag. The order of its slots is the order of the classes in the file.
using ClassInfoMap = RMap<jlong, std::unique_ptr<_ClassInfo>>;

// The code under which the file lists a field or element type.
int toHprofType(int type);

// "<null>" for an id without a text. The thread that started the walk must hold ourLock.
const char* getStringText(int id);
