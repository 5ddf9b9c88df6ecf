#include "classfile/ObjectCreations.h"

#include "classfile/CodeAnalysis.h"
#include "classfile/Instructions.h"

namespace {

// The words of the operand stack from the lowest unconstructed object upwards, so it is mostly empty. A word is the
// offset of that object's `new`, or OTHER.
using Stack = RVector<int, 8>;
constexpr int OTHER = -1;

// Bounds time and memory for stacks that no compiler would build.
constexpr int MAX_WORDS_VISITED = 4'000'000;

// What is known about one offset.
struct Place {
  bool isJoin = false;  // can be reached other than from the instruction before
  int entryStack = -1;  // of a join that has been reached
  // Of a `new`:
  bool isLost = false;     // paths disagree about where its object is
  bool isTouched = false;  // its object is moved, copied or used before it is constructed
  bool isSwapped = false;
  bool needsCopy = false;
};

bool fallsThrough(const Instruction& instruction) {
  using enum Opcode;
  const Opcode opcode =
      instruction.opcode() == Wide ? static_cast<Opcode>(instruction.byteAt(1)) : instruction.opcode();
  return opcode != Goto && opcode != GotoW && opcode != AThrow && !isBetween(opcode, Ret, Return);
}

bool usesSubroutine(const Instruction& instruction) {
  return instruction.opcode() == Opcode::Jsr || instruction.opcode() == Opcode::JsrW;
}

void trim(Stack& stack) {
  const auto lowest = std::ranges::find_if(stack, [](int word) { return word != OTHER; });
  stack.removeRange(0, static_cast<int>(lowest - stack.begin()));
}

Stack stackOf(const StackMapFrame& frame) {
  Stack stack;
  for (const VerificationType item : frame.stack) {
    stack.push(item.getTag() == VerificationTag::Uninitialized ? item.getData() : OTHER);
    if (item.isWide()) stack.push(OTHER);
  }
  trim(stack);
  return stack;
}

class CreationFinder {
 public:
  CreationFinder(const ConstantPool& pool, const CodeAttribute& code) : myPool(pool), myCode(code) {
    myPlaces.resize(code.getCodeLength());
  }

  ObjectCreations find() {
    markJoins();
    enterStartingPoints();
    while (!myPending.isEmpty() && myWordsLeft >= 0) walkFrom(myPending.pop());
    return myWordsLeft >= 0 ? collect() : ObjectCreations();
  }

 private:
  void markJoins() {
    for (const Instruction& instruction : Instructions(myCode.getCode())) {
      for (int i = 0; i < instruction.jumpCount(); i++) myPlaces[targetOf(instruction, i)].isJoin = true;
    }
  }

  // Frames come first: the verifier checks even dead code against them.
  void enterStartingPoints() {
    if (const FrameList* frames = myCode.getStackMapFrames()) {
      for (int i = 1; i < frames->size(); i++) reach((*frames)[i].offset, stackOf((*frames)[i]));
    }
    for (const ExceptionTable::Element& range : myCode.getExceptionTable()) reach(range.handlerPc, {});
    reach(0, {});
  }

  // The code behind a join is walked once. Objects about which a later path disagrees are given up instead.
  void reach(int pc, const Stack& stack) {
    myWordsLeft -= stack.size();
    if (myWordsLeft < 0) return;
    Place& place = myPlaces[pc];
    place.isJoin = true;
    if (place.entryStack < 0) {
      place.entryStack = myEntryStacks.size();
      myEntryStacks.push(stack);
      myPending.push(pc);
    } else if (myEntryStacks[place.entryStack] != stack) {
      lose(myEntryStacks[place.entryStack]);
      lose(stack);
    }
  }

  void walkFrom(int pc) {
    myStack = myEntryStacks[myPlaces[pc].entryStack];
    for (std::optional<Instruction> at = Instruction(myCode.getCode(), pc); at && myWordsLeft >= 0; at = at->next()) {
      if (at->pc() != pc && myPlaces[at->pc()].isJoin) return reach(at->pc(), myStack);
      execute(*at);
      for (int i = 0; i < at->jumpCount(); i++) reach(targetOf(*at, i), myStack);
      if (!fallsThrough(*at)) return;
    }
  }

  void execute(const Instruction& instruction) {
    using enum Opcode;
    const Opcode opcode = instruction.opcode();
    if (opcode == New) {
      myStack.push(instruction.pc());
    } else if (myStack.isEmpty()) {
      return;
    } else if (isBetween(opcode, Dup, DupX2)) {
      duplicate(1, opcode - Dup);
    } else if (isBetween(opcode, Dup2, Dup2X2)) {
      duplicate(2, opcode - Dup2);
    } else if (opcode == Swap) {
      swap(instruction);
    } else if (opcode == InvokeSpecial) {
      invokeSpecial(instruction);
    } else if (usesSubroutine(instruction) || opcode == Ret) {
      loseStack();
    } else {
      // Whatever else may take an unconstructed object gives nothing back, so the balance tells all.
      changeDepth(stackEffect(myPool, instruction));
    }
  }

  // Copies the top `count` words to `skipped` words below themselves.
  void duplicate(int count, int skipped) {
    const Stack words = take(count + skipped);
    put(std::span(words).last(count));
    put(words);
  }

  void swap(const Instruction& instruction) {
    const int newPc = instruction.pc() - ourOpCodeLength[Opcode::New - Opcode::Nop];
    const bool followsNew = myStack.peek() == newPc && !myPlaces[instruction.pc()].isJoin;
    const int top = followsNew ? myStack.pop() : take(1)[0];
    if (followsNew) myPlaces[newPc].isSwapped = true;
    put(Stack{top, take(1)[0]});
  }

  void invokeSpecial(const Instruction& instruction) {
    const ConstantAnyMethodRefInfo* callee = myPool.findAnyMethodRef(instruction.poolIndex());
    if (callee == nullptr) return loseStack();
    const int effect = stackEffect(myPool, instruction);
    if (callee->getMethodName(myPool) != "<init>") return changeDepth(effect);

    changeDepth(effect + 1);  // all but the receiver
    const int newPc = myStack.isEmpty() ? OTHER : myStack.pop();
    if (newPc == OTHER) return;

    const bool hasOwnCopy = !myStack.isEmpty() && myStack.peek() == newPc;
    myCalls.push({instruction.pc(), newPc, !hasOwnCopy});
    Place& creation = myPlaces[newPc];
    creation.needsCopy |= !hasOwnCopy;
    creation.isTouched |= myStack.contains(newPc);

    myWordsLeft -= myStack.size();
    std::ranges::replace(myStack, newPc, OTHER);
    trim(myStack);
  }

  void changeDepth(int words) {
    if (words < 0) take(-words);
    for (int i = 0; i < words && !myStack.isEmpty(); i++) myStack.push(OTHER);
  }

  // Pops words, and answers them bottom first.
  Stack take(int count) {
    Stack words;
    words.resize(count);
    for (int i = count - 1; i >= 0; i--) {
      words[i] = myStack.isEmpty() ? OTHER : myStack.pop();
      if (words[i] != OTHER) myPlaces[words[i]].isTouched = true;
    }
    return words;
  }

  void put(std::span<const int> words) {
    for (const int word : words) {
      if (word != OTHER || !myStack.isEmpty()) myStack.push(word);
    }
  }

  void lose(const Stack& stack) {
    myWordsLeft -= stack.size();
    for (const int word : stack) {
      if (word != OTHER) myPlaces[word].isLost = true;
    }
  }

  void loseStack() {
    lose(myStack);
    myStack.clear();
  }

  ObjectCreations collect() const {
    ObjectCreations result;
    const auto getsCopy = [](const Place& place) { return place.needsCopy && !place.isTouched && !place.isLost; };
    for (int pc = 0; pc < myPlaces.size(); pc++) {
      if (getsCopy(myPlaces[pc])) result.copies.push({pc, myPlaces[pc].isSwapped});
    }
    for (const ObjectCreations::ConstructorCall& call : myCalls) {
      const Place& creation = myPlaces[call.newPc];
      if (call.leavesInsertedCopy ? getsCopy(creation) : !creation.isLost) result.constructorCalls.push(call);
    }
    std::ranges::sort(result.constructorCalls, {}, &ObjectCreations::ConstructorCall::pc);
    return result;
  }

  static int targetOf(const Instruction& instruction, int jump) {
    return instruction.pc() + instruction.jump(jump).distance;
  }

  const ConstantPool& myPool;
  const CodeAttribute& myCode;
  RVector<Place> myPlaces;  // by offset
  RVector<Stack> myEntryStacks;
  RVector<int> myPending;  // joins that have been reached but not walked from
  RVector<ObjectCreations::ConstructorCall> myCalls;
  Stack myStack;
  int myWordsLeft = MAX_WORDS_VISITED;
};

}  // namespace

ObjectCreations findObjectCreations(const ClassFile& classFile, CodeAttribute& code) {
  code.validateOffsets();
  return CreationFinder(classFile.getConstantPool(), code).find();
}
