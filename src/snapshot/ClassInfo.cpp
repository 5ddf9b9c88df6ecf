#include "snapshot/ClassInfo.h"

#include <string_view>

#include "db/StringPool.h"
#include "foundation/SignatureUtil.h"
#include "platform/JvmtiReferences.h"
#include "snapshot/ObjectTags.h"

namespace {

_ClassInfo::Kind getKind(std::string_view signature) {
  using Kind = _ClassInfo::Kind;
  // What HotSpot plugs the gaps in its heap with, since JDK 19. They are reported as arrays of int.
  if (signature == "[Ljdk/internal/vm/FillerElement;" || signature == "Ljdk/internal/vm/FillerArray;") {
    return Kind::PrimitiveArray;
  }
  if (signature.starts_with('[')) return getPrimitiveSize(signature[1]) > 0 ? Kind::PrimitiveArray : Kind::ObjectArray;
  return signature == "Ljava/lang/Class;" ? Kind::JavaLangClass : Kind::Plain;
}

// Array classes and the primitive types never are.
bool isPrepared(jclass klass) {
  jint status = 0;
  return TRY_JVMTI(ourJVMTI->GetClassStatus(klass, &status)) && (status & JVMTI_CLASS_STATUS_PREPARED) != 0;
}

bool hasReadableFields(jclass klass) {
  jboolean isArray = JNI_FALSE;
  CHECK_JVMTI(ourJVMTI->IsArrayClass(klass, &isArray));
  return !isArray && (isPrepared(klass) || ourIsJRockit);
}

jvmtiError getInterfaces(jclass klass, JvmtiReferences<jclass>& interfaces) {
  return interfaces.fill(
      [&](jint* count, jclass** out) { return ourJVMTI->GetImplementedInterfaces(klass, count, out); });
}

}  // namespace

_ClassInfo::_ClassInfo(JNIEnv* env, jclass klass) : objectIndex(getObjectIndex(get_tag_impl(klass))) {
  JvmtiMemory<char> signature;
  CHECK_JVMTI(ourJVMTI->GetClassSignature(klass, signature.out(), nullptr));
  kind = getKind(notNull(signature.get()));
  nameId = StringPool::getStrIDImpl(SignatureUtil::convertClassSignatureToFullName(signature.get()));
  CHECK_JVMTI(ourJVMTI->GetObjectSize(klass, &classObjectSize));

  if (const LocalRef superclass(env, env->GetSuperclass(klass)); superclass) {
    superclassTag = get_tag_impl(superclass.get());
  }
  const bool prepared = isPrepared(klass);
  if (prepared) {
    JvmtiReferences<jclass> interfaces(env);
    CHECK_JVMTI(getInterfaces(klass, interfaces));
    for (jclass implemented : interfaces) {
      if (const jlong tag = get_tag_impl(implemented); tag != 0) interfaceTags.push(tag);
    }
  }

  if (prepared || ourIsJRockit) {
    RSet<jlong> seen(20);
    addClassFields(env, klass, seen);
  } else {
    hasUndescribedFields = kind == Kind::Plain;  // an array class has no fields
  }
  layOutFields();
}

void _ClassInfo::addClassFields(JNIEnv* env, jclass klass, RSet<jlong>& seen) {
  if (!hasReadableFields(klass) || !seen.add(get_tag_impl(klass))) return;

  JvmtiReferences<jclass> interfaces(env);
  getInterfaces(klass, interfaces);
  for (jclass implemented : interfaces) addClassFields(env, implemented, seen);
  // JNI gives an interface no superclass.
  if (const LocalRef superclass(env, env->GetSuperclass(klass)); superclass) {
    addClassFields(env, superclass.get(), seen);
  }
  addDeclaredFields(klass);
}

// The class itself comes last, which leaves firstOwnField right.
void _ClassInfo::addDeclaredFields(jclass klass) {
  firstOwnField = fields.size();
  JvmtiMemory<jfieldID> ids;
  jint count = 0;
  if (ourJVMTI->GetClassFields(klass, &count, ids.out()) != JVMTI_ERROR_NONE) return;

  for (jfieldID id : ids.first(count)) {
    JvmtiMemory<char> name;
    JvmtiMemory<char> signature;
    jint modifiers = 0;
    CHECK_JVMTI(ourJVMTI->GetFieldName(klass, id, name.out(), signature.out(), nullptr));
    CHECK_JVMTI(ourJVMTI->GetFieldModifiers(klass, id, &modifiers));
    const int type = getPrimitiveSize(signature[0]) > 0 ? signature[0] : _FieldInfo::REFERENCE;
    fields.push({type, StringPool::getStrIDImpl(name.get()), modifiers});
  }
}

// The file lists fields from the last to the first. A static field's value follows its name and its type.
void _ClassInfo::layOutFields() {
  int staticSize = 0;
  for (int i = fields.size() - 1; i >= 0; i--) {
    _FieldInfo& field = fields[i];
    if (!field.isStatic()) {
      field.offset = instanceSize;
      instanceSize += field.size();
      instanceFieldCount++;
    } else if (i >= firstOwnField) {
      field.offset = staticSize + OBJECT_ID_SIZE + 1;
      staticSize = field.offset + field.size();
    }
  }
}

int toHprofType(int type) {
  constexpr int OBJECT_CODE = 2;
  constexpr int FIRST_PRIMITIVE_CODE = 4;
  constexpr std::string_view PRIMITIVES_BY_CODE = "ZCFDBSIJ";
  const size_t position = PRIMITIVES_BY_CODE.find(static_cast<char>(type));
  return position == std::string_view::npos ? OBJECT_CODE : FIRST_PRIMITIVE_CODE + static_cast<int>(position);
}

const char* getStringText(int id) {
  const char* text = StringPool::getText(id);
  return text != nullptr ? text : "<null>";
}
