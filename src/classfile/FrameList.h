#pragma once

#include "classfile/AttributeInfo.h"
#include "classfile/ExceptionTable.h"
#include "classfile/StackMapFrame.h"

class FrameList;

// Bounds the memory of one class's decoded frames. One byte of a StackMapTable can stand for a copy of 65535 locals,
// so a small file could otherwise ask for gigabytes.
class FrameBudget {
 public:
  // It is an error to go over the limit.
  void charge(int types);

 private:
  int myTypesLeft = 8'000'000;  // 64 MB
};

class StackMapTableAttribute final : public RawAttribute<AttributeKind::StackMapTable> {
 public:
  static constexpr std::string_view NAME = "StackMapTable";

  using RawAttribute::RawAttribute;

  // Appends the decoded entries to a list that holds only the initial frame.
  void parse(FrameList& frames, int thisClassIndex) const;
};

// An offset in inserted code that a branch leads to.
struct BranchTarget {
  int offset;
  const VerificationTypes* locals = nullptr;  // null for those of the frame before it
};

// The decoded frames of one method by ascending offset, beginning with the implicit initial frame.
// CodeAttribute keeps them in step with the code, and describes the operations.
class FrameList {
 public:
  FrameList(ClassFile& classFile, const MethodInfo& method);

  int size() const { return myFrames.size(); }
  const StackMapFrame& operator[](int index) const { return *myFrames[index]; }
  // The frame at exactly this offset, or null.
  const StackMapFrame* find(int offset) const;

  // The locals that a new frame at `pc` must list, because the handlers that protect it do. Nothing if none does.
  std::optional<VerificationTypes> localsOfHandlers(const ExceptionTable& handlers, int pc) const;

  void readEntry(DataInput& in, int thisClassIndex);
  // Writes the body of a StackMapTable.
  void writeTo(DataOutput& out) const;

  void keepOnlyInitialFrame() { myFrames.resize(1); }
  void setKeptLocals(std::span<const int> positions);
  void relocate(const Relocation& relocation);
  void addHandlerFrame(int handlerPc, VerificationType caught);
  void addBranchFrames(std::span<const BranchTarget> targets, VerificationType stackItem, int initializedAfter,
                       bool maskLocals);
  void addLocalVariables(const VerificationTypes& variables, int endSlot, int fromPc);
  bool restoreWipedVariables(const ExceptionTable& handlers, int initializedAfter);
  void duplicateUninitialized(std::span<const int> newOffsets);

 private:
  using Frames = RVector<std::unique_ptr<StackMapFrame>>;

  std::span<const std::unique_ptr<StackMapFrame>> explicitFrames() const { return std::span(myFrames).subspan(1); }
  int countFramesBefore(int offset) const;
  std::unique_ptr<StackMapFrame> charged(std::unique_ptr<StackMapFrame> frame);
  VerificationTypes masked(const VerificationTypes& locals) const;

  FrameBudget& myBudget;
  Frames myFrames;
  VerificationTypes myKeptSlots;  // by slot: the initial type of a kept local, else Top
};
