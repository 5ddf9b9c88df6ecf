#include "classfile/SimpleAttributes.h"

ExceptionsAttribute::ExceptionsAttribute(DataInput& in, int nameIndex, int length)
    : AttributeInfo(KIND, nameIndex, length) {
  for (int count = in.readUnsignedShort(); count > 0; count--) myClassIndexes.push(in.readUnsignedShort());
}

void ExceptionsAttribute::fillExceptions(const ConstantPool& pool, RVector<RString>& out) const {
  for (const int index : myClassIndexes) out.push(pool.getClassName(index));
}

void ExceptionsAttribute::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(myClassIndexes.size());
  for (const int index : myClassIndexes) out.writeUnsignedShort(index);
}

InnerClassesAttribute::InnerClassesAttribute(DataInput& in, int nameIndex, int length)
    : AttributeInfo(KIND, nameIndex, length) {
  for (int count = in.readUnsignedShort(); count > 0; count--) {
    myClasses.push({in.readUnsignedShort(), in.readUnsignedShort(), in.readUnsignedShort(), in.readUnsignedShort()});
  }
}

void InnerClassesAttribute::fillClassNames(const ConstantPool& pool, int thisClassIndex, RVector<RString>& out) const {
  for (const Classes& entry : myClasses) {
    const bool isNestedHere = entry.outerClassIndex == thisClassIndex || entry.outerClassIndex == 0;
    if (isNestedHere && entry.innerClassIndex != thisClassIndex) {
      out.push(pool.getClassName(entry.innerClassIndex).replace('/', '.'));
    }
  }
}

void InnerClassesAttribute::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(myClasses.size());
  for (const Classes& entry : myClasses) {
    out.writeUnsignedShort(entry.innerClassIndex);
    out.writeUnsignedShort(entry.outerClassIndex);
    out.writeUnsignedShort(entry.innerNameIndex);
    out.writeUnsignedShort(entry.accessFlags);
  }
}
