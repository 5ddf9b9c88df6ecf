#include "classfile/AttributeInfoReader.h"

#include "classfile/AnnotationsAttribute.h"
#include "classfile/CodeAttribute.h"
#include "classfile/SimpleAttributes.h"

namespace {

using Reader = std::unique_ptr<AttributeInfo> (*)(DataInput& body, const ConstantPool& pool, int nameIndex);

template <typename Attribute>
std::unique_ptr<AttributeInfo> read(DataInput& body, const ConstantPool&, int nameIndex) {
  return std::make_unique<Attribute>(body, nameIndex, body.remaining());
}

std::unique_ptr<AttributeInfo> readCode(DataInput& body, const ConstantPool& pool, int nameIndex) {
  return std::make_unique<CodeAttribute>(body, pool, nameIndex, body.remaining());
}

constexpr int bitOf(AttributeOwner owner) {
  return 1 << static_cast<int>(owner);
}

constexpr int IN_CLASS = bitOf(AttributeOwner::Class);
constexpr int IN_FIELD = bitOf(AttributeOwner::Field);
constexpr int IN_METHOD = bitOf(AttributeOwner::Method);
constexpr int IN_CODE = bitOf(AttributeOwner::Code);
constexpr int IN_DECLARATION = IN_CLASS | IN_FIELD | IN_METHOD;

struct KnownAttribute {
  std::string_view name;
  int owners;
  Reader reader;
};

constexpr KnownAttribute KNOWN_ATTRIBUTES[] = {
    {CodeAttribute::NAME, IN_METHOD, readCode},
    {LineNumberTableAttribute::NAME, IN_CODE, read<LineNumberTableAttribute>},
    {LocalVariableTableAttribute::NAME, IN_CODE, read<LocalVariableTableAttribute>},
    {LocalVariableTypeTableAttribute::NAME, IN_CODE, read<LocalVariableTypeTableAttribute>},
    {StackMapTableAttribute::NAME, IN_CODE, read<StackMapTableAttribute>},
    {ExceptionsAttribute::NAME, IN_METHOD, read<ExceptionsAttribute>},
    {ConstantValueAttribute::NAME, IN_FIELD, read<ConstantValueAttribute>},
    {SourceFileAttribute::NAME, IN_CLASS, read<SourceFileAttribute>},
    {InnerClassesAttribute::NAME, IN_CLASS, read<InnerClassesAttribute>},
    {DeprecatedAttribute::NAME, IN_DECLARATION, read<DeprecatedAttribute>},
    {SyntheticAttribute::NAME, IN_DECLARATION, read<SyntheticAttribute>},
    {AnnotationsAttribute::NAME_RUNTIME_INVISIBLE, IN_DECLARATION, read<AnnotationsAttribute>},
    {AnnotationsAttribute::NAME_RUNTIME_VISIBLE, IN_DECLARATION, read<AnnotationsAttribute>},
    {ParameterAnnotationsAttribute::NAME, IN_METHOD, read<ParameterAnnotationsAttribute>},
};

Reader readerFor(std::string_view name, AttributeOwner owner) {
  for (const KnownAttribute& known : KNOWN_ATTRIBUTES) {
    if ((known.owners & bitOf(owner)) != 0 && known.name == name) return known.reader;
  }
  return read<UnknownAttribute>;
}

}  // namespace

std::unique_ptr<AttributeInfo> AttributeInfoReader::create(DataInput& in, const ConstantPool& pool,
                                                           AttributeOwner owner) {
  const int nameIndex = in.readUnsignedShort();
  DataInput body(in.readBytes(in.readInt()));
  std::unique_ptr<AttributeInfo> attribute = readerFor(pool.getText(nameIndex), owner)(body, pool, nameIndex);
  R_ASSERT(body.remaining() == 0);
  return attribute;
}
