#include "classfile/FrameList.h"

#include "classfile/ClassFile.h"

namespace {

// One element for each slot: a Long or a Double is followed by Top.
VerificationTypes bySlot(const VerificationTypes& types) {
  VerificationTypes slots;
  for (const VerificationType type : types) {
    slots.push(type);
    if (type.isWide()) slots.push({});
  }
  return slots;
}

VerificationType typeAt(const VerificationTypes& slots, int slot) {
  return slot < slots.size() ? slots[slot] : VerificationType();
}

bool isUninitialized(VerificationType type) {
  return type.getTag() == VerificationTag::Uninitialized;
}

void shiftUninitializedTypeOffset(VerificationTypes& types, const Relocation& relocation) {
  for (VerificationType& type : types) {
    if (isUninitialized(type)) type = VerificationType(VerificationTag::Uninitialized, relocation(type.getData()));
  }
}

// Gives each slot that `locals` leaves open the type from the first of two lists by slot that has one for it.
bool fillOpenSlots(VerificationTypes& locals, const VerificationTypes& first, const VerificationTypes& second) {
  const VerificationTypes own = bySlot(locals);
  const int slotCount = std::max({own.size(), first.size(), second.size()});
  VerificationTypes filled;
  bool changed = false;
  for (int slot = 0; slot < slotCount; slot += filled.peek().getSlotCount()) {
    const VerificationType known = typeAt(first, slot).isTop() ? typeAt(second, slot) : first[slot];
    const bool isOpen = typeAt(own, slot).isTop() && (!known.isWide() || typeAt(own, slot + 1).isTop());
    filled.push(isOpen ? known : typeAt(own, slot));
    changed = changed || (isOpen && !known.isTop());
  }
  if (changed) locals = std::move(filled);
  return changed;
}

}  // namespace

void FrameBudget::charge(int types) {
  if (types > myTypesLeft) Logger::error("the stack-map frames of the class are too large");
  myTypesLeft -= types;
}

void StackMapTableAttribute::parse(FrameList& frames, int thisClassIndex) const {
  R_ASSERT(frames.size() == 1);
  DataInput in = openBody();
  for (int count = in.readUnsignedShort(); count > 0; count--) frames.readEntry(in, thisClassIndex);
  R_ASSERT(in.remaining() == 0);
}

FrameList::FrameList(ClassFile& classFile, const MethodInfo& method) : myBudget(classFile.getFrameBudget()) {
  myFrames.push(charged(std::make_unique<StackMapFrame>(classFile, method)));
}

const StackMapFrame* FrameList::find(int offset) const {
  const int index = countFramesBefore(offset);
  return index < size() && myFrames[index]->offset == offset ? myFrames[index].get() : nullptr;
}

std::optional<VerificationTypes> FrameList::localsOfHandlers(const ExceptionTable& handlers, int pc) const {
  std::optional<VerificationTypes> locals;
  for (const ExceptionTable::Element& range : handlers) {
    const StackMapFrame* frame = range.startPc <= pc && pc < range.endPc ? find(range.handlerPc) : nullptr;
    if (frame == nullptr) continue;
    // An optimiser lists in each handler only the locals that are live there.
    if (!locals) locals.emplace();
    fillOpenSlots(*locals, bySlot(frame->locals), {});
  }
  return locals;
}

void FrameList::readEntry(DataInput& in, int thisClassIndex) {
  myFrames.push(charged(std::make_unique<StackMapFrame>(*myFrames.peek(), in, thisClassIndex)));
}

void FrameList::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(checkedU2(size() - 1));
  for (int i = 1; i < size(); i++) myFrames[i]->writeTo(*myFrames[i - 1], out);
}

void FrameList::setKeptLocals(std::span<const int> positions) {
  const VerificationTypes& initial = myFrames[0]->locals;
  RPresizedVector<bool> isKept(initial.size());
  for (const int position : positions) isKept[position] = true;

  myKeptSlots.clear();
  for (int i = 0; i < initial.size(); i++) {
    myKeptSlots.push(isKept[i] ? initial[i] : VerificationType());
    if (initial[i].isWide()) myKeptSlots.push({});
  }
}

void FrameList::relocate(const Relocation& relocation) {
  for (const auto& frame : explicitFrames()) {
    frame->offset = relocation(frame->offset);
    // Also in a frame that stays: a backward jump can bring it the object of a later `new`.
    shiftUninitializedTypeOffset(frame->locals, relocation);
    shiftUninitializedTypeOffset(frame->stack, relocation);
  }
}

void FrameList::addHandlerFrame(int handlerPc, VerificationType caught) {
  R_ASSERT(find(handlerPc) == nullptr);
  // No handler can protect the code before a constructor's super() call, so `this` is initialised in any.
  auto frame = std::make_unique<StackMapFrame>(*myFrames[0], handlerPc, caught, 0);
  frame->locals = masked(frame->locals);
  myFrames.insert(countFramesBefore(handlerPc), charged(std::move(frame)));
}

void FrameList::addBranchFrames(std::span<const BranchTarget> targets, VerificationType stackItem, int initializedAfter,
                                bool maskLocals) {
  Frames added;
  for (const BranchTarget& target : targets) {
    R_ASSERT(target.offset >= 0 && (added.isEmpty() || added.peek()->offset < target.offset));
    const StackMapFrame& previous = *myFrames[countFramesBefore(target.offset + 1) - 1];
    if (previous.offset == target.offset) continue;
    auto frame = std::make_unique<StackMapFrame>(previous, target.offset, stackItem, initializedAfter);
    if (target.locals != nullptr) {
      frame->locals = *target.locals;
    } else if (maskLocals) {
      frame->locals = masked(frame->locals);
    }
    added.push(charged(std::move(frame)));
  }

  const int oldSize = size();
  for (auto& frame : added) myFrames.push(std::move(frame));
  std::ranges::inplace_merge(myFrames, myFrames.begin() + oldSize, {}, &StackMapFrame::offset);
}

void FrameList::addLocalVariables(const VerificationTypes& variables, int endSlot, int fromPc) {
  for (const auto& frame : explicitFrames()) {
    if (frame->offset < fromPc) continue;
    myBudget.charge(std::max(endSlot - frame->locals.size(), 0));
    frame->addLocalVariables(variables, endSlot);
  }
}

bool FrameList::restoreWipedVariables(const ExceptionTable& handlers, int initializedAfter) {
  if (std::ranges::all_of(myKeptSlots, &VerificationType::isTop)) return false;
  bool changed = false;
  for (const auto& frame : explicitFrames()) {
    const int handlerPc = handlers.findHandler(frame->offset);
    const StackMapFrame* handler = handlerPc > 0 ? find(handlerPc) : nullptr;
    const VerificationTypes handlerSlots = handler != nullptr ? bySlot(handler->locals) : VerificationTypes();
    myBudget.charge(std::max({myKeptSlots.size(), handlerSlots.size(), frame->locals.size()}) - frame->locals.size());
    if (!fillOpenSlots(frame->locals, myKeptSlots, handlerSlots)) continue;
    frame->cleanUpLocals();
    frame->initializeThis(initializedAfter);
    changed = true;
  }
  return changed;
}

void FrameList::duplicateUninitialized(std::span<const int> newOffsets) {
  if (newOffsets.empty()) return;
  R_ASSERT(std::ranges::is_sorted(newOffsets));
  // For each of the offsets, the last frame that has been given its copy.
  RPresizedVector<const StackMapFrame*> servedFrame(static_cast<int>(newOffsets.size()));
  for (const auto& frame : explicitFrames()) {
    VerificationTypes stack;
    for (const VerificationType item : frame->stack) {
      stack.push(item);
      if (!isUninitialized(item)) continue;
      const auto site = std::ranges::lower_bound(newOffsets, item.getData());
      if (site == newOffsets.end() || *site != item.getData()) continue;
      const StackMapFrame*& served = servedFrame[static_cast<int>(site - newOffsets.begin())];
      if (std::exchange(served, frame.get()) != frame.get()) stack.push(item);
    }
    frame->stack = std::move(stack);
  }
}

int FrameList::countFramesBefore(int offset) const {
  return static_cast<int>(std::ranges::lower_bound(myFrames, offset, {}, &StackMapFrame::offset) - myFrames.begin());
}

std::unique_ptr<StackMapFrame> FrameList::charged(std::unique_ptr<StackMapFrame> frame) {
  constexpr int TYPES_PER_FRAME_OBJECT = sizeof(StackMapFrame) / sizeof(VerificationType);
  myBudget.charge(TYPES_PER_FRAME_OBJECT + frame->locals.size() + frame->stack.size());
  return frame;
}

// Goes by slots and not by positions: a frame may show a long parameter as two Top entries.
VerificationTypes FrameList::masked(const VerificationTypes& locals) const {
  VerificationTypes result;
  int slot = 0;
  for (const VerificationType type : locals) {
    if (typeAt(myKeptSlots, slot).isTop()) {
      result.resize(result.size() + type.getSlotCount());
    } else {
      result.push(type);
    }
    slot += type.getSlotCount();
  }
  return result;
}
