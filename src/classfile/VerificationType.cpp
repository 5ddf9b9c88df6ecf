#include "classfile/VerificationType.h"

#include <cstdlib>

#include "classfile/ClassFile.h"

namespace {

VerificationType typeOf(std::string_view descriptor, ClassFile& classFile) {
  R_ASSERT(!descriptor.empty());
  switch (descriptor[0]) {
    case 'V':
      return {};
    case 'B':
    case 'C':
    case 'I':
    case 'S':
    case 'Z':
      return VerificationType(VerificationTag::Integer);
    case 'F':
      return VerificationType(VerificationTag::Float);
    case 'D':
      return VerificationType(VerificationTag::Double);
    case 'J':
      return VerificationType(VerificationTag::Long);
    case 'L':
      R_ASSERT(descriptor.size() >= 2);
      descriptor = descriptor.substr(1, descriptor.size() - 2);
      [[fallthrough]];
    case '[':
      return VerificationType(VerificationTag::Object, classFile.findOrCreateConstantClass(descriptor));
    default:
      Logger::error(concat("unexpected java type: ", static_cast<int>(static_cast<signed char>(descriptor[0]))));
  }
}

}  // namespace

VerificationType::VerificationType(VerificationTag tag, int data) : myTag(tag) {
  if (!hasOperand() && tag != VerificationTag::UninitializedThis) return;
  R_ASSERT(data >= 0);
  myData = data;
}

VerificationType::VerificationType(DataInput& in, int thisClassIndex)
    : myTag(static_cast<VerificationTag>(in.readUnsignedByte())) {
  R_ASSERT(myTag <= VerificationTag::Uninitialized);
  if (hasOperand()) myData = in.readUnsignedShort();
  if (myTag == VerificationTag::UninitializedThis) myData = thisClassIndex;
}

VerificationType::VerificationType(std::string_view descriptor, ClassFile& classFile)
    : VerificationType(typeOf(descriptor, classFile)) {}

void VerificationType::writeTo(DataOutput& out) const {
  out.writeUnsignedByte(static_cast<int>(myTag));
  if (hasOperand()) out.writeUnsignedShort(checkedU2(myData));
}

int VerificationType::compare(const VerificationTypes& a, const VerificationTypes& b) {
  const int difference = a.size() - b.size();
  if (std::abs(difference) > 4) return difference;
  const int common = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + common, b.begin(), isSameType) ? difference : DIFFERENT;
}

int countSlots(const VerificationTypes& types) {
  int slots = 0;
  for (const VerificationType type : types) slots += type.getSlotCount();
  return slots;
}
