#include "classfile/MethodInfo.h"

#include "classfile/AnnotationsAttribute.h"
#include "classfile/SimpleAttributes.h"
#include "foundation/SignatureUtil.h"

MethodInfo::MethodInfo(DataInput& in, const ConstantPool& pool)
    : myPool(pool),
      myAccessFlags(in.readUnsignedShort()),
      myNameIndex(in.readUnsignedShort()),
      myDescriptorIndex(in.readUnsignedShort()),
      myAttributes(in, pool, AttributeOwner::Method) {}

MethodInfo::MethodInfo(int accessFlags, int nameIndex, int descriptorIndex, const ConstantPool& pool)
    : myPool(pool),
      myAccessFlags(checkedU2(accessFlags)),
      myNameIndex(checkedIndex(nameIndex)),
      myDescriptorIndex(checkedIndex(descriptorIndex)) {}

void MethodInfo::writeTo(DataOutput& out) {
  for (const int field : {myAccessFlags, myNameIndex, myDescriptorIndex}) out.writeUnsignedShort(field);
  CodeAttribute* code = getCodeAttribute();
  const bool encodedFrames = code != nullptr && code->addStackMapTableAttributeBeforeWrite();
  myAttributes.writeTo(out);
  if (encodedFrames) code->removeAttributes(StackMapTableAttribute::NAME);
}

bool MethodInfo::equals(int nameIndex, int descriptorIndex) const {
  R_ASSERT(nameIndex >= 1 && descriptorIndex >= 1);
  return myNameIndex == nameIndex && myDescriptorIndex == descriptorIndex;
}

RString MethodInfo::getReturnTypeBySignature(std::string_view descriptor) {
  return RString(descriptor.substr(SignatureUtil::findParametersEnd(descriptor) + 1));
}

RVector<RString> MethodInfo::getParameterTypesBySignature(std::string_view descriptor) {
  RVector<RString> result;
  const int end = SignatureUtil::findParametersEnd(descriptor);
  if (end <= 1) return result;
  for (std::string_view types = descriptor.substr(1, end - 1); !types.empty();) {
    const std::string_view type = SignatureUtil::takeType(types);
    R_ASSERT(type.ends_with(';') || type.find('L') == std::string_view::npos);
    result.push(RString(type));
  }
  return result;
}

void MethodInfo::fillExceptions(RVector<RString>& out) const {
  myAttributes.forEach<ExceptionsAttribute>([&](const auto& exceptions) { exceptions.fillExceptions(myPool, out); });
}

bool MethodInfo::hasMatchingAnnotation(const RString& pattern) const {
  return AnnotationsAttribute::hasMatchingAnnotation(pattern, myAttributes, myPool);
}

void MethodInfo::fillCallbackParameters(RVector<CallbackParameter>& out) const {
  const RVector<RString> types = getParameterTypes();
  const int first = out.size();
  if (const auto* annotations = myAttributes.find<ParameterAnnotationsAttribute>()) {
    annotations->fillCallbackParameters(myPool, types, out);
  }
  for (int i = out.size() - first; i < types.size(); i++) out.push({.type = types[i]});
}

CodeAttribute* MethodInfo::createCodeAttribute() {
  auto code = std::make_unique<CodeAttribute>(myPool, myPool.findUtf8(CodeAttribute::NAME));
  CodeAttribute* result = code.get();
  myAttributes.add(std::move(code));
  return result;
}

void MethodInfo::copyAttributesFrom(MethodInfo& other) {
  R_ASSERT(&other.myPool == &myPool);
  ByteVector bytes(256);
  DataOutput out(bytes);
  other.writeTo(out);
  DataInput in(bytes);
  myAttributes = std::move(MethodInfo(in, myPool).myAttributes);
}

void MethodInfo::parseStackMapTable(ClassFile& classFile) {
  if (CodeAttribute* code = getCodeAttribute()) code->parseStackMapTable(classFile, *this);
}
