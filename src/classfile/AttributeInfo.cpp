#include "classfile/AttributeInfo.h"

#include "classfile/AttributeInfoReader.h"

namespace {

auto isNamed(std::string_view name, const ConstantPool& pool) {
  return [name, &pool](const std::unique_ptr<AttributeInfo>& attribute) {
    return pool.get<ConstantUtf8Info>(attribute->getAttributeNameIndex()).equals(name);
  };
}

}  // namespace

AttributeInfo::AttributeInfo(AttributeKind kind, int nameIndex, int length)
    : myKind(kind), myNameIndex(checkedIndex(nameIndex)) {
  setAttributeLength(length);
}

void AttributeInfo::setAttributeLength(int length) {
  R_ASSERT(length >= 0);
  myLength = length;
}

void AttributeInfo::write(DataOutput& out) const {
  out.writeUnsignedShort(myNameIndex);
  out.writeInt(myLength);
  writeTo(out);
}

AttributeList::AttributeList(DataInput& in, const ConstantPool& pool, AttributeOwner owner) {
  for (int count = in.readUnsignedShort(); count > 0; count--) add(AttributeInfoReader::create(in, pool, owner));
}

void AttributeList::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(checkedU2(myAttributes.size()));
  for (const auto& attribute : myAttributes) attribute->write(out);
}

AttributeInfo* AttributeList::find(std::string_view name, const ConstantPool& pool) const {
  const auto* found = std::ranges::find_if(myAttributes, isNamed(name, pool));
  return found == end() ? nullptr : found->get();
}

void AttributeList::removeAll(std::string_view name, const ConstantPool& pool) {
  myAttributes.removeIf(isNamed(name, pool));
}
