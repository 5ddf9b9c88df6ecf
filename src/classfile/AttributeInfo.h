#pragma once

#include <memory>

#include "classfile/ConstantPool.h"

// Which class an attribute object has.
enum class AttributeKind {
  Unknown,
  Annotations,
  Code,
  ConstantValue,
  Deprecated,
  Exceptions,
  InnerClasses,
  LineNumberTable,
  LocalVariableTable,
  LocalVariableTypeTable,
  ParameterAnnotations,
  SourceFile,
  StackMapTable,
  Synthetic,
};

// Where in a class file an attribute stands.
enum class AttributeOwner { Class, Field, Method, Code };

// One attribute. The stored length is always that of the body which writeTo() gives.
// The reading constructor of a subclass takes the input positioned at the body, and the two fields of the header.
class AttributeInfo {
 public:
  static constexpr int HEADER_LENGTH = 6;

  virtual ~AttributeInfo() = default;

  AttributeKind getKind() const { return myKind; }
  int getAttributeNameIndex() const { return myNameIndex; }
  int getAttributeLength() const { return myLength; }

  // Writes the header and the body.
  void write(DataOutput& out) const;

 protected:
  AttributeInfo(AttributeKind kind, int nameIndex, int length);

  void setAttributeLength(int length);
  virtual void writeTo(DataOutput& out) const = 0;

 private:
  AttributeKind myKind;
  int myNameIndex;
  int myLength = 0;
};

// An attribute that keeps its body as bytes.
template <AttributeKind Kind>
class RawAttribute : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = Kind;

  RawAttribute(DataInput& in, int nameIndex, int length) : AttributeInfo(KIND, nameIndex, length) {
    myBody.append(in.readBytes(length));
  }

 protected:
  DataInput openBody() const { return DataInput(myBody); }
  void writeTo(DataOutput& out) const override { writeBytes(out, myBody); }

 private:
  RVector<unsigned char, 16> myBody;
};

using UnknownAttribute = RawAttribute<AttributeKind::Unknown>;

// The attributes of a class, field, method or body, in file order.
class AttributeList {
 public:
  AttributeList() = default;
  AttributeList(DataInput& in, const ConstantPool& pool, AttributeOwner owner);

  // Writes the count and the attributes.
  void writeTo(DataOutput& out) const;

  auto begin() const { return myAttributes.begin(); }
  auto end() const { return myAttributes.end(); }

  // The first attribute of a class, or null.
  template <typename Attribute>
  Attribute* find() const {
    const auto* found = std::ranges::find(myAttributes, Attribute::KIND, &AttributeInfo::getKind);
    return found == end() ? nullptr : static_cast<Attribute*>(found->get());
  }

  // The first attribute of a name, or null.
  AttributeInfo* find(std::string_view name, const ConstantPool& pool) const;

  template <typename Attribute, typename Visitor>
  void forEach(Visitor visit) const {
    for (const auto& attribute : myAttributes) {
      if (attribute->getKind() == Attribute::KIND) visit(static_cast<Attribute&>(*attribute));
    }
  }

  void add(std::unique_ptr<AttributeInfo> attribute) { myAttributes.push(std::move(attribute)); }
  void removeAll(std::string_view name, const ConstantPool& pool);

 private:
  RVector<std::unique_ptr<AttributeInfo>, 4> myAttributes;
};
