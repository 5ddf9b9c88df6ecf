#pragma once

#include <memory>
#include <memory_resource>

#include "classfile/DataInput.h"
#include "classfile/Format.h"

class ConstantPool;

enum class ConstantTag : uint8_t {
  Utf8 = 1,
  Integer = 3,
  Float = 4,
  Long = 5,
  Double = 6,
  Class = 7,
  String = 8,
  FieldRef = 9,
  MethodRef = 10,
  InterfaceMethodRef = 11,
  NameAndType = 12,
  MethodHandle = 15,
  MethodType = 16,
  Dynamic = 17,
  InvokeDynamic = 18,
  Module = 19,
  Package = 20,
};

// One constant, with its fields as the class file has them. A reference to another entry is checked when it is
// followed: an index outside the pool, or an entry of the wrong kind, is an error.
// The kinds that ConstantPool can look up by content have a key(), which is equal exactly for equal entries.
class ConstantPoolInfo {
 public:
  virtual ~ConstantPoolInfo() = default;

  ConstantTag getTag() const { return myTag; }
  bool takesTwoSlots() const { return myTag == ConstantTag::Long || myTag == ConstantTag::Double; }

  // Writes the tag and the body.
  virtual void writeTo(DataOutput& out) const = 0;

 protected:
  explicit ConstantPoolInfo(ConstantTag tag) : myTag(tag) {}
  void writeTag(DataOutput& out) const { out.writeUnsignedByte(static_cast<int>(myTag)); }

 private:
  ConstantTag myTag;
};

// The memory of one pool's entries, freed as a whole. A class has hundreds of them, and a heap block for each would be
// the largest cost of parsing it.
class ConstantArena {
 public:
  struct Destroy {
    void operator()(ConstantPoolInfo* entry) const { std::destroy_at(entry); }
  };
  // Must not outlive the arena.
  using Owner = std::unique_ptr<ConstantPoolInfo, Destroy>;

  template <typename Entry, typename Argument>
  Owner make(Argument& argument) {
    return Owner(new (myMemory.allocate(sizeof(Entry), alignof(Entry))) Entry(argument));
  }

 private:
  static constexpr size_t FIRST_BLOCK_SIZE = 8192;

  std::pmr::monotonic_buffer_resource myMemory{FIRST_BLOCK_SIZE, std::pmr::new_delete_resource()};
};

class ConstantPoolInfoReader {
 public:
  // Logs an unknown tag and returns null.
  static ConstantArena::Owner create(DataInput& in, ConstantArena& arena);
};

// The text stays in modified UTF-8. That has no zero byte; an entry with one is cut there, and cannot be written.
class ConstantUtf8Info final : public ConstantPoolInfo {
 public:
  static constexpr ConstantTag TAG = ConstantTag::Utf8;

  explicit ConstantUtf8Info(DataInput& in)
      : ConstantPoolInfo(TAG), myStoredLength(in.readUnsignedShort()), myText(in.readString(myStoredLength)) {}
  explicit ConstantUtf8Info(std::string_view text)
      : ConstantPoolInfo(TAG), myStoredLength(static_cast<int>(text.size())), myText(text) {}

  const RString& getValue() const { return myText; }
  void setValue(RString text);
  bool equals(std::string_view text) const { return myText.view() == text; }
  void writeTo(DataOutput& out) const override;

 private:
  int myStoredLength;
  RString myText;
};

// Floating-point numbers are kept as their bits, so that every NaN survives.
template <ConstantTag Tag, typename Bits>
class ConstantNumberInfo final : public ConstantPoolInfo {
 public:
  static constexpr ConstantTag TAG = Tag;

  explicit ConstantNumberInfo(Bits value) : ConstantPoolInfo(TAG), myValue(value) {}
  explicit ConstantNumberInfo(DataInput& in)
      : ConstantNumberInfo(static_cast<Bits>(takesEightBytes() ? in.readLong() : in.readInt())) {}

  Bits getValue() const { return myValue; }
  uint64_t key() const { return static_cast<uint64_t>(myValue); }

  void writeTo(DataOutput& out) const override {
    writeTag(out);
    takesEightBytes() ? out.writeLong(myValue) : out.writeInt(static_cast<int>(myValue));
  }

 private:
  static constexpr bool takesEightBytes() { return sizeof(Bits) == 8; }

  Bits myValue;
};

using ConstantIntInfo = ConstantNumberInfo<ConstantTag::Integer, int32_t>;
using ConstantFloatInfo = ConstantNumberInfo<ConstantTag::Float, int32_t>;
using ConstantLongInfo = ConstantNumberInfo<ConstantTag::Long, int64_t>;
using ConstantDoubleInfo = ConstantNumberInfo<ConstantTag::Double, int64_t>;

// An entry that consists of the index of a text.
class ConstantTextRefInfo : public ConstantPoolInfo {
 public:
  uint64_t key() const { return static_cast<uint64_t>(myTextIndex); }
  bool equals(int textIndex) const { return myTextIndex == checkedIndex(textIndex); }
  void writeTo(DataOutput& out) const override;

 protected:
  ConstantTextRefInfo(ConstantTag tag, int textIndex) : ConstantPoolInfo(tag), myTextIndex(checkedIndex(textIndex)) {}

  int myTextIndex;
};

class ConstantClassInfo final : public ConstantTextRefInfo {
 public:
  static constexpr ConstantTag TAG = ConstantTag::Class;

  explicit ConstantClassInfo(int nameIndex) : ConstantTextRefInfo(TAG, nameIndex) {}
  explicit ConstantClassInfo(DataInput& in) : ConstantClassInfo(in.readUnsignedShort()) {}

  int getNameIndex() const { return myTextIndex; }
  // An internal name such as "java/lang/String", or the descriptor of an array.
  const RString& getName(const ConstantPool& pool) const;
};

class ConstantStringInfo final : public ConstantTextRefInfo {
 public:
  static constexpr ConstantTag TAG = ConstantTag::String;

  explicit ConstantStringInfo(int stringIndex) : ConstantTextRefInfo(TAG, stringIndex) {}
  explicit ConstantStringInfo(DataInput& in) : ConstantStringInfo(in.readUnsignedShort()) {}
};

// An entry that consists of the indexes of two others.
class ConstantPairInfo : public ConstantPoolInfo {
 public:
  uint64_t key() const { return static_cast<uint64_t>(myFirst) << 32 | static_cast<uint64_t>(mySecond); }
  bool equals(int first, int second) const;
  void writeTo(DataOutput& out) const override;

 protected:
  ConstantPairInfo(ConstantTag tag, int first, int second)
      : ConstantPoolInfo(tag), myFirst(checkedIndex(first)), mySecond(checkedIndex(second)) {}
  ConstantPairInfo(ConstantTag tag, DataInput& in)
      : ConstantPoolInfo(tag),
        myFirst(checkedIndex(in.readUnsignedShort())),
        mySecond(checkedIndex(in.readUnsignedShort())) {}

  int myFirst;
  int mySecond;
};

class ConstantNameAndTypeInfo final : public ConstantPairInfo {
 public:
  static constexpr ConstantTag TAG = ConstantTag::NameAndType;

  ConstantNameAndTypeInfo(int nameIndex, int descriptorIndex) : ConstantPairInfo(TAG, nameIndex, descriptorIndex) {}
  explicit ConstantNameAndTypeInfo(DataInput& in) : ConstantPairInfo(TAG, in) {}

  const RString& getName(const ConstantPool& pool) const;
  const RString& getDescriptor(const ConstantPool& pool) const;
};

class ConstantFieldRefInfo final : public ConstantPairInfo {
 public:
  static constexpr ConstantTag TAG = ConstantTag::FieldRef;

  ConstantFieldRefInfo(int classIndex, int nameAndTypeIndex) : ConstantPairInfo(TAG, classIndex, nameAndTypeIndex) {}
  explicit ConstantFieldRefInfo(DataInput& in) : ConstantPairInfo(TAG, in) {}

  const RString& getDescriptor(const ConstantPool& pool) const;
};

// A reference to a method of a class or of an interface.
class ConstantAnyMethodRefInfo : public ConstantPairInfo {
 public:
  const RString& getClassSignature(const ConstantPool& pool) const;
  const RString& getMethodName(const ConstantPool& pool) const;
  const RString& getMethodSignature(const ConstantPool& pool) const;

 protected:
  using ConstantPairInfo::ConstantPairInfo;
};

class ConstantMethodRefInfo final : public ConstantAnyMethodRefInfo {
 public:
  static constexpr ConstantTag TAG = ConstantTag::MethodRef;

  ConstantMethodRefInfo(int classIndex, int nameAndTypeIndex)
      : ConstantAnyMethodRefInfo(TAG, classIndex, nameAndTypeIndex) {}
  explicit ConstantMethodRefInfo(DataInput& in) : ConstantAnyMethodRefInfo(TAG, in) {}
};

class ConstantInterfaceMethodRefInfo final : public ConstantAnyMethodRefInfo {
 public:
  static constexpr ConstantTag TAG = ConstantTag::InterfaceMethodRef;

  explicit ConstantInterfaceMethodRefInfo(DataInput& in) : ConstantAnyMethodRefInfo(TAG, in) {}
};

class ConstantMethodHandleInfo final : public ConstantPoolInfo {
 public:
  static constexpr ConstantTag TAG = ConstantTag::MethodHandle;

  explicit ConstantMethodHandleInfo(DataInput& in);
  void writeTo(DataOutput& out) const override;

 private:
  int myReferenceKind;
  int myReferenceIndex;
};

// A call site or a constant that a bootstrap method makes.
template <ConstantTag Tag>
class ConstantBootstrapInfo final : public ConstantPoolInfo {
 public:
  static constexpr ConstantTag TAG = Tag;

  explicit ConstantBootstrapInfo(DataInput& in)
      : ConstantPoolInfo(TAG), myBootstrapMethod(in.readUnsignedShort()), myNameAndTypeIndex(in.readUnsignedShort()) {}

  int getNameAndTypeIndex() const { return myNameAndTypeIndex; }

  void writeTo(DataOutput& out) const override {
    writeTag(out);
    out.writeUnsignedShort(myBootstrapMethod);
    out.writeUnsignedShort(myNameAndTypeIndex);
  }

 private:
  int myBootstrapMethod;
  int myNameAndTypeIndex;
};

using ConstantDynamicInfo = ConstantBootstrapInfo<ConstantTag::Dynamic>;
using ConstantInvokeDynamicInfo = ConstantBootstrapInfo<ConstantTag::InvokeDynamic>;

// One index that is only carried through.
template <ConstantTag Tag>
class ConstantOpaqueInfo final : public ConstantPoolInfo {
 public:
  static constexpr ConstantTag TAG = Tag;

  explicit ConstantOpaqueInfo(DataInput& in) : ConstantPoolInfo(TAG), myIndex(in.readUnsignedShort()) {}

  void writeTo(DataOutput& out) const override {
    writeTag(out);
    out.writeUnsignedShort(myIndex);
  }

 private:
  int myIndex;
};

using ConstantMethodTypeInfo = ConstantOpaqueInfo<ConstantTag::MethodType>;
using ConstantModuleInfo = ConstantOpaqueInfo<ConstantTag::Module>;
using ConstantPackageInfo = ConstantOpaqueInfo<ConstantTag::Package>;
