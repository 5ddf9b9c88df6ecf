/*
 * Builds a readable type name from an allocation's operand and looks up its method table row by
 * that name.
 */
#include "instrument/MethodIds.h"

#include "db/RMethod.h"
#include "foundation/SignatureUtil.h"

int getPerClassMethodForClass(const ClassFile& classFile, int classIndex, bool asArray) {
  const RString name = SignatureUtil::convertInternalNameToFullName(classFile.getConstantClassSignature(classIndex));
  // An `anewarray` names its element type, not the array, so the brackets are added here: Foo
  // becomes Foo[].
  return RMethod::getPerClassMethod(asArray ? concat(name, "[]") : name);
}

int getPerClassMethodForPrimitiveArray(int type) {
  // The JVM numbers these types from 4 to 11, which fixes the order of NAMES: 10 gives index 6,
  // int[].
  constexpr int FIRST_TYPE = 4;
  constexpr const char* NAMES[] = {"boolean[]", "char[]",  "float[]", "double[]",
                                   "byte[]",    "short[]", "int[]",   "long[]"};
  if (type < FIRST_TYPE || type >= FIRST_TYPE + std::ssize(NAMES)) {
    Logger::error(concat("unexpected primitive type: ", type));
  }
  return RMethod::getPerClassMethod(NAMES[type - FIRST_TYPE]);
}
