#pragma once

#include "classfile/DebugTables.h"
#include "classfile/FrameList.h"

// The body of a method: its code, and everything that refers to offsets in it. To insert code use CodeEditor, which
// calls setCode() and shiftExceptionTableAndLineNumbers() and rewrites the branches too.
//
// In a class too old for stack-map frames the operations on frames do nothing, so callers need not ask.
// Wherever `initializedAfter` appears, see StackMapFrame::initializeThis.
class CodeAttribute final : public AttributeInfo {
 public:
  static constexpr AttributeKind KIND = AttributeKind::Code;
  static constexpr std::string_view NAME = "Code";

  using ExceptionTableElement = ExceptionTable::Element;

  // A body that only returns.
  CodeAttribute(const ConstantPool& pool, int nameIndex);
  CodeAttribute(DataInput& in, const ConstantPool& pool, int nameIndex, int length);

  // The code ---------------------------------------------------------------------------------------------------------

  // Valid until the next setCode().
  ByteSpan getCode() const { return myCode; }
  int getCodeLength() const { return myCode.size(); }

  // It is an error if an instruction is malformed, or if a branch, handler, frame, line or variable refers to an
  // impossible offset. The first setCode() checks this by itself.
  void validateOffsets();

  // Installs a copy, and moves nothing else.
  void setCode(ByteSpan code);

  // After setCode(): moves the handlers, lines, variable ranges and frames, each offset exactly once. In the first
  // form, whatever is at or behind `fromPc` moves. See Relocation for the second.
  void shiftExceptionTableAndLineNumbers(int delta, int fromPc) { relocate(Relocation(delta, fromPc)); }
  void shiftExceptionTableAndLineNumbers(std::span<const int> newOffsets) { relocate(Relocation(newOffsets)); }

  // For a generated body, before or after its setCode(): drops all that refers to offsets in the old one.
  void resetForEmptyMethodBody(int maxLocals, int maxStack);

  // The limits -------------------------------------------------------------------------------------------------------

  int getMaxStack() const { return myMaxStack; }
  int getMaxLocals() const { return myMaxLocals; }

  // Whether both can grow by so much. Ask before changing a method, and leave it alone if not: raising a limit beyond
  // 65535 is an error.
  bool hasRoomFor(int stackWords, int localSlots) const;

  void incMaxStackCount(int count);
  void incMaxLocalsCount(int count);
  void ensureStackCapacity(int depth);

  // Exception handlers -----------------------------------------------------------------------------------------------

  const ExceptionTable& getExceptionTable() const { return myHandlers; }

  // The offset of the first handler that protects the instruction, or -1.
  int findHandlerIndexForInstruction(int pc) const { return myHandlers.findHandler(pc); }

  // The nearest end of a protected range that has `pc` strictly inside it; the code length if there is none.
  int getCorrectExceptionHandlerIndex(int pc) const;

  // Adds a handler for every exception (see ExceptionTable::add for its rank). Its code must be new, without a frame
  // so far; it gets one with `caught` on the stack and only the kept locals.
  void addExceptionHandler(int start, int end, int handler, VerificationType caught);
  // The same for a handler that gets only what all the others let pass.
  void addOutermostExceptionHandler(int start, int end, int handler, VerificationType caught);

  // After setCode(): no handler protects the parts of the code any longer. See ExceptionTable::leaveUnprotected.
  void leaveUnprotected(std::span<const PcRange> parts);

  // After `delta` bytes were inserted at `pc`, inside or at the end of protected code.
  void incExceptionHandlerIndex(int pc, int delta) { shiftExceptionTableAndLineNumbers(delta, pc); }

  // Nested attributes; these find the first, or give null ------------------------------------------------------------

  const AttributeInfo* findAttribute(std::string_view name) const { return myAttributes.find(name, myPool); }
  const LineNumberTableAttribute* getLineNumberTable() const;
  const LocalVariableTableAttribute* getLocalVariableTable() const;
  const LocalVariableTypeTableAttribute* getLocalVariableTypeTable() const;
  void removeAttributes(std::string_view name);

  // Added local variables --------------------------------------------------------------------------------------------

  // Takes new slots, and returns the first. The variable is queued for the frames: with its type if `typed`, else as
  // Top, which suits one that is used only between two frames. Every edit ends by applying or rolling back the queue.
  int addLocalVariableToTable(VerificationType type, bool typed);

  // Enters the queued variables into the frames at and behind `pc`. Add new frames first.
  void applyAddedVariables(int pc);

  // The variables that have been applied so far, which fill the slots behind the method's own.
  const VerificationTypes& getAppliedVariables() const { return myAppliedVariables; }

  // Gives the slots of the queued variables back.
  void rollbackAddedVariables();

  // Stack-map frames -------------------------------------------------------------------------------------------------

  // Replaces the StackMapTable attribute by decoded frames. ClassFile does this for every body that it reads.
  void parseStackMapTable(ClassFile& classFile, const MethodInfo& method);

  // Encodes the frames as an attribute, if there are any but the initial one. The caller removes it after writing.
  bool addStackMapTableAttributeBeforeWrite();

  // Null where there are no frames.
  const FrameList* getStackMapFrames() const { return myFrames.get(); }

  // Names the locals whose initial types hold throughout the method, by their positions in the initial frame: the
  // receiver is 0, and a long parameter counts once. Replaces the earlier choice.
  void setKeptLocals(std::span<const int> positions);

  // Gives a frame to each of the ascending targets that has none. Its stack holds `stackItem`, or nothing for Top.
  // Unless the target brings its own locals, they are those of the frame before; with `maskLocals` only the kept ones.
  // A call takes a pass over all frames, so gather the targets of many blocks into one.
  void addStackMapFrames(std::span<const BranchTarget> targets, VerificationType stackItem, int initializedAfter,
                         bool maskLocals);
  // The same for the branch targets of one block that starts at `base`.
  void addStackMapFrames(std::span<const int> offsets, int base, VerificationType stackItem, int initializedAfter,
                         bool maskLocals, const VerificationTypes* locals = nullptr);

  // The locals of the frame at a handler, in place: they follow later edits. Empty where no frame is. Null for an
  // offset below 1, and so for "no handler".
  const VerificationTypes* getKnownTypesForExceptionHandler(int pc) const;

  // Optimisers drop dead locals from frames. This types such slots again from the kept locals, or else from the frame
  // of the handler that protects them. Returns whether a frame was changed.
  bool tryRestoreWipedVariablesInStackMapTable(int initializedAfter);

  // For `new` instructions, by ascending offset, behind which a copy of the object is now kept on the stack: in every
  // frame, doubles the lowest stack item that is such an object.
  void duplicateUninitializedStackMapFramesItem(std::span<const int> newOffsets);

 private:
  void writeTo(DataOutput& out) const override;
  void relocate(const Relocation& relocation);
  void updateLength();

  template <typename Visitor>
  void forEachVariableTable(Visitor visit) const {
    myAttributes.forEach<LocalVariableTableAttribute>(visit);
    myAttributes.forEach<LocalVariableTypeTableAttribute>(visit);
  }

  const ConstantPool& myPool;
  int myMaxStack = 0;
  int myMaxLocals = 0;
  RVector<unsigned char, 32> myCode;
  ExceptionTable myHandlers;
  AttributeList myAttributes;
  std::unique_ptr<FrameList> myFrames;
  VerificationTypes myAddedVariables;
  VerificationTypes myAppliedVariables;
  int myStackMapTableNameIndex = 0;
  bool myOffsetsWereValidated = false;
};
