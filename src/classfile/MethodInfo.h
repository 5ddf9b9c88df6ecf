#pragma once

#include "classfile/CallbackParameter.h"
#include "classfile/CodeAttribute.h"

class ClassFile;

// One method of a ClassFile, whose pool it refers to. Types are descriptors throughout.
class MethodInfo {
 public:
  MethodInfo(DataInput& in, const ConstantPool& pool);
  // A method without attributes.
  MethodInfo(int accessFlags, int nameIndex, int descriptorIndex, const ConstantPool& pool);

  // Leaves the method as it was.
  void writeTo(DataOutput& out);

  int getAccessFlags() const { return myAccessFlags; }
  bool isPublic() const { return hasFlags(ACC_PUBLIC); }
  bool isPrivate() const { return hasFlags(ACC_PRIVATE); }
  bool isStatic() const { return hasFlags(ACC_STATIC); }
  bool isNative() const { return hasFlags(ACC_NATIVE); }
  bool isSyntheticAndBridge() const { return hasFlags(ACC_SYNTHETIC | ACC_BRIDGE); }
  bool isConstructor() const { return getName() == "<init>"; }

  const RString& getName() const { return myPool.getText(myNameIndex); }
  const RString& getDescriptor() const { return myPool.getText(myDescriptorIndex); }
  bool equals(int nameIndex, int descriptorIndex) const;

  bool isVoid() const { return getDescriptor().endsWith(")V"); }
  RString getReturnType() const { return getReturnTypeBySignature(getDescriptor()); }
  RVector<RString> getParameterTypes() const { return getParameterTypesBySignature(getDescriptor()); }
  static RString getReturnTypeBySignature(std::string_view descriptor);
  // A class name without its ';' is an error.
  static RVector<RString> getParameterTypesBySignature(std::string_view descriptor);

  // Null for an abstract or a native method.
  CodeAttribute* getCodeAttribute() const { return myAttributes.find<CodeAttribute>(); }

  // Appends the internal names of the declared exceptions.
  void fillExceptions(RVector<RString>& out) const;

  // See AnnotationsAttribute.
  bool hasMatchingAnnotation(const RString& pattern) const;

  // Appends one entry for each parameter of a probe's callback.
  void fillCallbackParameters(RVector<CallbackParameter>& out) const;

  void makeNotNative() { myAccessFlags &= ~ACC_NATIVE; }

  // Adds a body that only returns. The pool must hold the text "Code" already.
  CodeAttribute* createCodeAttribute();

  // Replaces all attributes by copies of those of another method of the same class. The copied body keeps its frames
  // encoded: it can be written, but not edited.
  void copyAttributesFrom(MethodInfo& other);

  // See CodeAttribute. Does nothing without a body.
  void parseStackMapTable(ClassFile& classFile);

 private:
  bool hasFlags(int flags) const { return (myAccessFlags & flags) == flags; }

  const ConstantPool& myPool;
  int myAccessFlags;
  int myNameIndex;
  int myDescriptorIndex;
  AttributeList myAttributes;
};
