#pragma once

#include "classfile/AttributeInfo.h"
#include "classfile/Relocation.h"

// The line and variable tables of a method body. What starts at offset 0 stays there when code is inserted, so code
// in front of the method belongs to its first line and sees its parameters.

class LineNumberTableAttribute final : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = AttributeKind::LineNumberTable;
  static constexpr std::string_view NAME = "LineNumberTable";

  struct LineNumber {
    int startPc;
    int line;
  };

  LineNumberTableAttribute(DataInput& in, int nameIndex, int length);

  const RVector<LineNumber>& getLineNumbers() const { return myLines; }

  // The line of the entry before the first one that starts behind `pc`; 0 when there is none. Logarithmic.
  int getLineNumber(int pc) const;

  void shiftLineNumbers(const Relocation& relocation);

 private:
  void writeTo(DataOutput& out) const override;

  RVector<LineNumber> myLines;
  // The highest start among the entries up to each: ascending even where the table is not. Filled on demand.
  mutable RVector<int, 1> myHighestStarts;
};

// A variable is live in [start, start + length).
class LocalVariable {
 public:
  explicit LocalVariable(DataInput& in);
  LocalVariable(int startPc, int length, int nameIndex, int descriptorIndex, int index);

  int getStartPc() const { return myStartPc; }
  int getLength() const { return myLength; }
  void setStartPc(int startPc);
  void setLength(int length);
  const RString& getName(const ConstantPool& pool) const { return pool.getText(myNameIndex); }
  void writeTo(DataOutput& out) const;

 private:
  int myStartPc = 0;
  int myLength = 0;
  int myNameIndex;
  int myDescriptorIndex;  // of a generic signature in a LocalVariableTypeTable
  int myIndex;
};

// What the two kinds of variable table share.
class VariableTable : public AttributeInfo {
 public:
  const RVector<LocalVariable>& getLocalVariables() const { return myVariables; }

  // Moves both ends of every range, so one that spans inserted code grows.
  void patchLocalVariables(const Relocation& relocation);

 protected:
  VariableTable(AttributeKind kind, int nameIndex) : AttributeInfo(kind, nameIndex, sizeof(uint16_t)) {}
  VariableTable(AttributeKind kind, DataInput& in, int nameIndex, int length);

 private:
  void writeTo(DataOutput& out) const override;

  RVector<LocalVariable> myVariables;
};

class LocalVariableTableAttribute final : public VariableTable {
 public:
  static constexpr AttributeKind KIND = AttributeKind::LocalVariableTable;
  static constexpr std::string_view NAME = "LocalVariableTable";

  // An empty table.
  explicit LocalVariableTableAttribute(int nameIndex) : VariableTable(KIND, nameIndex) {}
  LocalVariableTableAttribute(DataInput& in, int nameIndex, int length) : VariableTable(KIND, in, nameIndex, length) {}
};

class LocalVariableTypeTableAttribute final : public VariableTable {
 public:
  static constexpr AttributeKind KIND = AttributeKind::LocalVariableTypeTable;
  static constexpr std::string_view NAME = "LocalVariableTypeTable";

  LocalVariableTypeTableAttribute(DataInput& in, int nameIndex, int length)
      : VariableTable(KIND, in, nameIndex, length) {}
};
