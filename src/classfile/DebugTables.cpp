#include "classfile/DebugTables.h"

namespace {

int relocateStart(int startPc, const Relocation& relocation) {
  return startPc == 0 ? 0 : relocation(startPc);
}

}  // namespace

LineNumberTableAttribute::LineNumberTableAttribute(DataInput& in, int nameIndex, int length)
    : AttributeInfo(KIND, nameIndex, length) {
  for (int count = in.readUnsignedShort(); count > 0; count--) {
    myLines.push({.startPc = in.readUnsignedShort(), .line = in.readUnsignedShort()});
  }
}

int LineNumberTableAttribute::getLineNumber(int pc) const {
  R_ASSERT(pc >= 0);
  if (myHighestStarts.isEmpty()) {
    myHighestStarts.reserve(myLines.size());
    int highest = 0;
    for (const LineNumber& entry : myLines) highest = myHighestStarts.push(std::max(highest, entry.startPc));
  }
  const auto reached = static_cast<int>(std::ranges::upper_bound(myHighestStarts, pc) - myHighestStarts.begin());
  return reached == 0 ? 0 : myLines[reached - 1].line;
}

void LineNumberTableAttribute::shiftLineNumbers(const Relocation& relocation) {
  myHighestStarts.clear();
  for (LineNumber& entry : myLines) entry.startPc = relocateStart(entry.startPc, relocation);
}

void LineNumberTableAttribute::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(myLines.size());
  for (const LineNumber& entry : myLines) {
    out.writeUnsignedShort(checkedU2(entry.startPc));
    out.writeUnsignedShort(entry.line);
  }
}

LocalVariable::LocalVariable(DataInput& in)
    : myStartPc(in.readUnsignedShort()),
      myLength(in.readUnsignedShort()),
      myNameIndex(checkedIndex(in.readUnsignedShort())),
      myDescriptorIndex(checkedIndex(in.readUnsignedShort())),
      myIndex(in.readUnsignedShort()) {}

LocalVariable::LocalVariable(int startPc, int length, int nameIndex, int descriptorIndex, int index)
    : myNameIndex(checkedIndex(nameIndex)),
      myDescriptorIndex(checkedIndex(descriptorIndex)),
      myIndex(checkedU2(index)) {
  setStartPc(startPc);
  setLength(length);
}

void LocalVariable::setStartPc(int startPc) {
  myStartPc = checkedU2(startPc);
}

void LocalVariable::setLength(int length) {
  myLength = checkedU2(length);
}

void LocalVariable::writeTo(DataOutput& out) const {
  for (const int field : {myStartPc, myLength, myNameIndex, myDescriptorIndex, myIndex}) out.writeUnsignedShort(field);
}

VariableTable::VariableTable(AttributeKind kind, DataInput& in, int nameIndex, int length)
    : AttributeInfo(kind, nameIndex, length) {
  for (int count = in.readUnsignedShort(); count > 0; count--) myVariables.push(LocalVariable(in));
}

void VariableTable::patchLocalVariables(const Relocation& relocation) {
  for (LocalVariable& variable : myVariables) {
    const int end = relocation(variable.getStartPc() + variable.getLength());
    variable.setStartPc(relocateStart(variable.getStartPc(), relocation));
    variable.setLength(end - variable.getStartPc());
  }
}

void VariableTable::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(myVariables.size());
  for (const LocalVariable& variable : myVariables) variable.writeTo(out);
}
