#include "classfile/ConstantPoolInfo.h"

#include "classfile/ConstantPool.h"

namespace {

// Reads the body as whichever of the entry classes has the tag.
template <typename... Entries>
ConstantArena::Owner readEntry(ConstantTag tag, DataInput& in, ConstantArena& arena) {
  ConstantArena::Owner entry;
  ((tag == Entries::TAG && (entry = arena.make<Entries>(in))) || ...);
  return entry;
}

}  // namespace

ConstantArena::Owner ConstantPoolInfoReader::create(DataInput& in, ConstantArena& arena) {
  const int tag = in.readUnsignedByte();
  auto entry =
      readEntry<ConstantUtf8Info, ConstantNameAndTypeInfo, ConstantMethodRefInfo, ConstantClassInfo, ConstantStringInfo,
                ConstantFieldRefInfo, ConstantInterfaceMethodRefInfo, ConstantIntInfo, ConstantFloatInfo,
                ConstantLongInfo, ConstantDoubleInfo, ConstantMethodHandleInfo, ConstantMethodTypeInfo,
                ConstantInvokeDynamicInfo, ConstantDynamicInfo, ConstantModuleInfo, ConstantPackageInfo>(
          static_cast<ConstantTag>(tag), in, arena);
  if (entry == nullptr) Logger::message(concat("Unknown Constant Pool Info tag: ", tag));
  return entry;
}

void ConstantUtf8Info::setValue(RString text) {
  myText = std::move(text);
  myStoredLength = myText.length();
}

void ConstantUtf8Info::writeTo(DataOutput& out) const {
  if (myStoredLength != myText.length()) rstringFail();
  writeTag(out);
  out.writeUnsignedShort(checkedU2(myStoredLength));
  out.write(reinterpret_cast<const unsigned char*>(myText.c_str()), myStoredLength);
}

void ConstantTextRefInfo::writeTo(DataOutput& out) const {
  writeTag(out);
  out.writeUnsignedShort(myTextIndex);
}

const RString& ConstantClassInfo::getName(const ConstantPool& pool) const {
  return pool.getText(myTextIndex);
}

bool ConstantPairInfo::equals(int first, int second) const {
  R_ASSERT(first >= 1 && second >= 1);
  return myFirst == first && mySecond == second;
}

void ConstantPairInfo::writeTo(DataOutput& out) const {
  writeTag(out);
  out.writeUnsignedShort(myFirst);
  out.writeUnsignedShort(mySecond);
}

const RString& ConstantNameAndTypeInfo::getName(const ConstantPool& pool) const {
  return pool.getText(myFirst);
}

const RString& ConstantNameAndTypeInfo::getDescriptor(const ConstantPool& pool) const {
  return pool.getText(mySecond);
}

const RString& ConstantFieldRefInfo::getDescriptor(const ConstantPool& pool) const {
  return pool.get<ConstantNameAndTypeInfo>(mySecond).getDescriptor(pool);
}

const RString& ConstantAnyMethodRefInfo::getClassSignature(const ConstantPool& pool) const {
  return pool.getClassName(myFirst);
}

const RString& ConstantAnyMethodRefInfo::getMethodName(const ConstantPool& pool) const {
  return pool.get<ConstantNameAndTypeInfo>(mySecond).getName(pool);
}

const RString& ConstantAnyMethodRefInfo::getMethodSignature(const ConstantPool& pool) const {
  return pool.get<ConstantNameAndTypeInfo>(mySecond).getDescriptor(pool);
}

ConstantMethodHandleInfo::ConstantMethodHandleInfo(DataInput& in)
    : ConstantPoolInfo(TAG), myReferenceKind(in.readUnsignedByte()), myReferenceIndex(in.readUnsignedShort()) {
  constexpr int REF_GET_FIELD = 1;
  constexpr int REF_INVOKE_INTERFACE = 9;
  R_ASSERT(myReferenceKind >= REF_GET_FIELD && myReferenceKind <= REF_INVOKE_INTERFACE);
}

void ConstantMethodHandleInfo::writeTo(DataOutput& out) const {
  writeTag(out);
  out.writeUnsignedByte(myReferenceKind);
  out.writeUnsignedShort(myReferenceIndex);
}
