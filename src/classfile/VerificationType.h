#pragma once

#include "classfile/DataInput.h"
#include "classfile/Format.h"

class ClassFile;
class VerificationType;

enum class VerificationTag : uint8_t {
  Top,
  Integer,
  Float,
  Double,
  Long,
  Null,
  UninitializedThis,
  Object,
  Uninitialized
};

// As in the class file, a Long or a Double is one element, although it covers two slots.
using VerificationTypes = RVector<VerificationType>;

// What the verifier knows about a local variable or a stack item. The default is Top: nothing.
class VerificationType {
 public:
  // What compare() answers for lists that differ where they overlap.
  static constexpr int DIFFERENT = 104;

  VerificationType() = default;
  // `data` is the Class constant for Object and UninitializedThis, the offset of the `new` for Uninitialized, and
  // ignored otherwise.
  explicit VerificationType(VerificationTag tag, int data = -1);
  VerificationType(DataInput& in, int thisClassIndex);
  // The type of a field descriptor, whose Class constant is created if need be. "V" gives Top.
  VerificationType(std::string_view descriptor, ClassFile& classFile);

  VerificationTag getTag() const { return myTag; }
  int getData() const { return myData; }
  bool isTop() const { return myTag == VerificationTag::Top; }
  bool isWide() const { return myTag == VerificationTag::Long || myTag == VerificationTag::Double; }
  int getSlotCount() const { return isWide() ? 2 : 1; }

  void writeTo(DataOutput& out) const;

  static bool isSameType(VerificationType a, VerificationType b) {
    return a.myTag == b.myTag && (!a.hasOperand() || a.myData == b.myData);
  }

  // How many elements `a` has more than `b`. Within four elements either way, that also says that the shorter list is
  // a prefix of the longer; otherwise the answer is DIFFERENT.
  static int compare(const VerificationTypes& a, const VerificationTypes& b);

 private:
  bool hasOperand() const { return myTag == VerificationTag::Object || myTag == VerificationTag::Uninitialized; }

  VerificationTag myTag = VerificationTag::Top;
  int myData = -1;
};

int countSlots(const VerificationTypes& types);
