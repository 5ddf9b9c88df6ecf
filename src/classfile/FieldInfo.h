#pragma once

#include "classfile/AttributeInfo.h"

// A field of a class file. The agent never edits one, so it is only read and written back.
class FieldInfo {
 public:
  FieldInfo(DataInput& in, const ConstantPool& pool)
      : myAccessFlags(in.readUnsignedShort()),
        myNameIndex(checkedIndex(in.readUnsignedShort())),
        myDescriptorIndex(checkedIndex(in.readUnsignedShort())),
        myAttributes(in, pool, AttributeOwner::Field) {}

  FieldInfo(int accessFlags, int nameIndex, int descriptorIndex)
      : myAccessFlags(checkedU2(accessFlags)),
        myNameIndex(checkedIndex(nameIndex)),
        myDescriptorIndex(checkedIndex(descriptorIndex)) {}

  const RString& getName(const ConstantPool& pool) const { return pool.getText(myNameIndex); }
  bool equals(int nameIndex) const { return myNameIndex == checkedIndex(nameIndex); }

  void writeTo(DataOutput& out) const {
    for (const int field : {myAccessFlags, myNameIndex, myDescriptorIndex}) out.writeUnsignedShort(field);
    myAttributes.writeTo(out);
  }

 private:
  int myAccessFlags;
  int myNameIndex;
  int myDescriptorIndex;
  AttributeList myAttributes;
};
