#pragma once

#include "classfile/AttributeInfo.h"

// The attributes that are read but never edited.

class ConstantValueAttribute final : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = AttributeKind::ConstantValue;
  static constexpr std::string_view NAME = "ConstantValue";

  ConstantValueAttribute(DataInput& in, int nameIndex, int length)
      : AttributeInfo(KIND, nameIndex, length), myConstantIndex(checkedIndex(in.readUnsignedShort())) {}

 private:
  void writeTo(DataOutput& out) const override { out.writeUnsignedShort(myConstantIndex); }

  int myConstantIndex;
};

class DeprecatedAttribute final : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = AttributeKind::Deprecated;
  static constexpr std::string_view NAME = "Deprecated";

  DeprecatedAttribute(DataInput&, int nameIndex, int length) : AttributeInfo(KIND, nameIndex, length) {}

 private:
  void writeTo(DataOutput&) const override {}
};

class SyntheticAttribute final : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = AttributeKind::Synthetic;
  static constexpr std::string_view NAME = "Synthetic";

  SyntheticAttribute(DataInput&, int nameIndex, int length) : AttributeInfo(KIND, nameIndex, length) {}

 private:
  void writeTo(DataOutput&) const override {}
};

class SourceFileAttribute final : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = AttributeKind::SourceFile;
  static constexpr std::string_view NAME = "SourceFile";

  SourceFileAttribute(DataInput& in, int nameIndex, int length)
      : AttributeInfo(KIND, nameIndex, length), mySourceFileIndex(in.readUnsignedShort()) {}

  const RString& getSourceName(const ConstantPool& pool) const { return pool.getText(mySourceFileIndex); }

 private:
  void writeTo(DataOutput& out) const override { out.writeUnsignedShort(mySourceFileIndex); }

  int mySourceFileIndex;
};

class ExceptionsAttribute final : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = AttributeKind::Exceptions;
  static constexpr std::string_view NAME = "Exceptions";

  ExceptionsAttribute(DataInput& in, int nameIndex, int length);

  // Appends the internal names of the declared exceptions.
  void fillExceptions(const ConstantPool& pool, RVector<RString>& out) const;

 private:
  void writeTo(DataOutput& out) const override;

  RVector<int> myClassIndexes;
};

class InnerClassesAttribute final : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = AttributeKind::InnerClasses;
  static constexpr std::string_view NAME = "InnerClasses";

  InnerClassesAttribute(DataInput& in, int nameIndex, int length);

  // Appends the dotted names of the given class's members, and of the local and anonymous classes that it mentions.
  void fillClassNames(const ConstantPool& pool, int thisClassIndex, RVector<RString>& out) const;

 private:
  struct Classes {
    int innerClassIndex;
    int outerClassIndex;  // 0 for a class that is not a member
    int innerNameIndex;
    int accessFlags;
  };

  void writeTo(DataOutput& out) const override;

  RVector<Classes> myClasses;
};
