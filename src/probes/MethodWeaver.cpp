#include "probes/MethodWeaver.h"

#include "classfile/CodeAnalysis.h"
#include "classfile/CodeEditor.h"
#include "classfile/Detectors.h"
#include "classfile/TypedInstructions.h"
#include "options/Options.h"
#include "probes/MethodIdentity.h"

namespace {

constexpr int INVOKESPECIAL_LENGTH = 3;

// More than one probe can ask for: no method and no callback has more than 255 words of parameters.
constexpr int MAX_ADDED_STACK_WORDS = 1024;
constexpr int MAX_ADDED_SLOTS = 512;

class MethodWeaver {
 public:
  MethodWeaver(ClassFile& classFile, MethodInfo& method, const ProbeDescriptor& probe, const ProbeConstants& constants)
      : myClass(classFile),
        myMethod(method),
        myCode(*notNull(method.getCodeAttribute())),
        myProbe(probe),
        myConstants(constants),
        myOwnSlotCount(myCode.getMaxLocals() - countSlots(myCode.getAppliedVariables())),
        myEditor(myCode) {
    fillModifiedVariableIndices(myCode, myModifiedSlots);
  }

  bool weave() {
    if (myMethod.isConstructor() && !findSuperCall()) return false;
    if (const char* obstacle = findObstacle()) return refuse(obstacle);
    keepStableParameters();

    generateBlocks();
    if (myCode.getCodeLength() + myEntry.length() + myHandler.length() > MAX_U2) {
      return refuse("resulting bytecode is too long (A)");
    }
    if (!insertBlocks()) return refuse("resulting bytecode is too long (B)");

    addEntryFrames();
    addReturnFrames();
    addHandler();
    myCode.applyAddedVariables(myEditor.positionOf(myEntryId));
    // Whatever the method has on its stack lies under the arguments of a callback.
    myCode.incMaxStackCount(std::max({myEntry.stackWords, myReturn.stackWords, myHandler.stackWords}));
    return true;
  }

 private:
  // ---- Whether the method can be woven

  bool findSuperCall() {
    mySuperCallOffset = getConstructorSuperOrThisCallOffset(myClass, myCode);
    if (mySuperCallOffset < 0) {
      Logger::message(
          concat("warning: no 'super' or 'this' call in a constructor: ", describeMethod(myClass, myMethod)));
      return false;
    }
    fillModifiedVariableIndices(myCode, mySlotsWrittenBeforeSuper, mySuperCallOffset);
    const bool needsReceiver = !myProbe.instanceOf.isEmpty() ||
                               containsCallbackParameter(myProbe.onEnterParameters, CallbackParameterKind::This) ||
                               containsCallbackParameter(myProbe.uncaughtParameters, CallbackParameterKind::This);
    if (needsReceiver) myInsertAt = mySuperCallOffset;
    if (myConstants.testsReceiver()) myLocalsAtSuperCall = localsOfStraightCode(myClass, myCode, superCallPc());
    return true;
  }

  // The code for which we could not write stack-map frames without inferring types. Null if there is none.
  const char* findObstacle() const {
    if (!myCode.hasRoomFor(MAX_ADDED_STACK_WORDS, MAX_ADDED_SLOTS)) return "its stack or its locals are too large";
    const bool testsReceiver = myConstants.testsReceiver();
    if (myMethod.isConstructor()) {
      if (!isOnlyFallenThrough(myCode, mySuperCallOffset)) {
        return "an exception range or a jump spans the 'super' or 'this' call";
      }
      if (myModifiedSlots.contains(0)) return "the constructor overwrites 'this'";
      // The receiver test ends in a frame, which must know what the code before the call has stored.
      const auto isOwn = [&](int slot) { return slot < myOwnSlotCount; };
      const bool knowsStores = myCode.getStackMapFrames() == nullptr || myLocalsAtSuperCall.has_value();
      if (testsReceiver && !knowsStores && std::ranges::any_of(mySlotsWrittenBeforeSuper, isOwn)) {
        return "it stores local variables before the 'super' or 'this' call";
      }
    }
    if (testsReceiver && hasSpareStackItems()) return "it leaves values on the operand stack";
    return nullptr;
  }

  // A method may return from the middle of an expression, as Scala's do, but the frame behind a receiver test would
  // have to describe the abandoned operands.
  bool hasSpareStackItems() const {
    if (myCode.getStackMapFrames() == nullptr) return false;
    const RVector<int> depths = computeStackDepths(myClass, myCode);
    if (myConstants.onEnter && depths[myInsertAt] > 0) return true;
    if (!myConstants.onReturn) return false;
    const int resultWords = wordsOf(myMethod.getReturnType());
    for (const Instruction& instruction : Instructions(myCode.getCode())) {
      if (instruction.isReturn() && depths[instruction.pc()] > resultWords) return true;
    }
    return false;
  }

  bool refuse(const char* reason) {
    myCode.rollbackAddedVariables();
    Logger::message(concat("warning: ", describeMethod(myClass, myMethod), " not instrumented by probe ",
                           myProbe.probeClassName.replace('/', '.'), " because ", reason));
    return false;
  }

  // ---- The code

  // The exit code reads the parameters that the method never writes from their own slots, so every frame must list
  // them, also where an optimiser has found them dead.
  void keepStableParameters() {
    RVector<int> stable;
    const RVector<Variable> arguments = getArgumentVariables(myMethod);
    for (int i = 0; i < arguments.size(); i++) {
      if (!arguments[i].overlaps(myModifiedSlots)) stable.push(i);
    }
    myCode.setKeptLocals(stable);

    static const bool restores = !ourOptions.isInternalOption("_no_smt_restore");
    if (restores && myCode.tryRestoreWipedVariablesInStackMapTable(superCallPc())) {
      Logger::message(concat("smt_restore applied: ", describeMethod(myClass, myMethod)));
    }
  }

  void generateBlocks() {
    CallbackCode generator(myClass, myMethod, myProbe, myConstants);
    generator.insertEntryCode(myEntry, myModifiedSlots);
    if (myConstants.onUncaught) generator.insertOnExceptionCode(myHandler);
    if (myConstants.onReturn) generator.insertOnReturnCode(myReturn);
    // The handler comes last, so it moves no switch.
    if (SwitchDetector::containsSwitch(myCode.getCode())) {
      myEntry.padToMultipleOf4();
      myReturn.padToMultipleOf4();
    }
  }

  bool insertBlocks() {
    myEntryId = myInsertAt == 0 ? myEditor.insertAtStart(myEntry)
                                : myEditor.insertAfter(Instruction(myCode.getCode(), superCallPc()), myEntry);
    if (myConstants.onReturn) instrumentOnReturn();
    myHandlerId = myEditor.append(myHandler);
    return myEditor.apply(0, myConstants.onUncaught ? 1 : 0);
  }

  void instrumentOnReturn() {
    for (const Instruction& instruction : Instructions(myCode.getCode())) {
      if (instruction.isReturn()) myReturnIds.push(myEditor.insertBefore(instruction, myReturn));
    }
  }

  // ---- The frames and the handler of the inserted code

  void addEntryFrames() {
    const FrameList* frames = myCode.getStackMapFrames();
    if (frames == nullptr || myEntry.getBranchTargets().isEmpty()) return;
    const int start = myEditor.positionOf(myEntryId);
    std::optional<VerificationTypes> locals;
    if (myLocalsAtSuperCall) {
      locals = localsBehindSuperCall((*frames)[0], start);
    } else if (frames->size() == 1 || (*frames)[1].offset >= start) {
      locals = initialLocalsWithEarlierProbes((*frames)[0], start);
    }
    myCode.addStackMapFrames(myEntry.getBranchTargets(), start, {}, newSuperCallPc(), false,
                             locals ? &*locals : nullptr);
  }

  // An earlier probe may have set its variables before the super() call. All frames list them but the initial one.
  VerificationTypes initialLocalsWithEarlierProbes(const StackMapFrame& initial, int pc) const {
    StackMapFrame frame(initial, pc, {}, newSuperCallPc());
    int slot = myOwnSlotCount;
    for (const VerificationType type : myCode.getAppliedVariables()) {
      const int endSlot = slot + type.getSlotCount();
      if (mySlotsWrittenBeforeSuper.contains(slot)) frame.addLocalVariables({type}, endSlot);
      slot = endSlot;
    }
    return std::move(frame.locals);
  }

  // What the code before the call has stored, and `this` now initialised.
  VerificationTypes localsBehindSuperCall(const StackMapFrame& initial, int pc) const {
    StackMapFrame frame(initial, pc, {}, newSuperCallPc());
    frame.locals.clear();
    const VerificationTypes& slots = *myLocalsAtSuperCall;
    for (int slot = 0; slot < slots.size(); slot += slots[slot].getSlotCount()) frame.locals.push(slots[slot]);
    frame.initializeThis(newSuperCallPc());
    frame.cleanUpLocals();
    return std::move(frame.locals);
  }

  void addReturnFrames() {
    const FrameList* frames = myCode.getStackMapFrames();
    if (frames == nullptr || myReturn.getBranchTargets().isEmpty()) return;
    RVector<std::optional<VerificationTypes>> knownLocals;
    knownLocals.resize(myReturnIds.size());
    RVector<BranchTarget> targets;
    for (int i = 0; i < myReturnIds.size(); i++) {
      const int start = myEditor.positionOf(myReturnIds[i]);
      std::optional<VerificationTypes>& locals = knownLocals[i];
      // The block lies outside the method's handlers, but its last target may be the return, which does not.
      locals = frames->localsOfHandlers(myCode.getExceptionTable(), start + myReturn.length());
      for (const int offset : myReturn.getBranchTargets()) targets.push({start + offset, locals ? &*locals : nullptr});
    }
    myCode.addStackMapFrames(targets, VerificationType(myMethod.getReturnType(), myClass), newSuperCallPc(), true);
  }

  void addHandler() {
    if (!myConstants.onUncaught) return;
    const int start = myEditor.newOffsetOf(std::max(mySuperCallOffset, 0));
    const int handler = myEditor.positionOf(myHandlerId);
    const VerificationType throwable(THROWABLE_TYPE, myClass);
    myCode.addOutermostExceptionHandler(start, handler, handler, throwable);
    myCode.addStackMapFrames(myHandler.getBranchTargets(), handler, throwable, newSuperCallPc(), true);
  }

  // The offset of the super() or this() instruction itself, before and after the insertions.
  int superCallPc() const {
    return myMethod.isConstructor() ? mySuperCallOffset - INVOKESPECIAL_LENGTH : StackMapFrame::NEVER;
  }
  int newSuperCallPc() const {
    return myMethod.isConstructor() ? myEditor.newOffsetOf(superCallPc()) : StackMapFrame::NEVER;
  }

  ClassFile& myClass;
  MethodInfo& myMethod;
  CodeAttribute& myCode;
  const ProbeDescriptor& myProbe;
  const ProbeConstants& myConstants;

  const int myOwnSlotCount;  // the slots behind these belong to earlier probes
  RVector<int> myModifiedSlots;
  RVector<int> mySlotsWrittenBeforeSuper;
  int mySuperCallOffset = -1;                            // just behind the call
  std::optional<VerificationTypes> myLocalsAtSuperCall;  // by slot, where the code before the call runs straight
  int myInsertAt = 0;                                    // where the entry code goes

  CodeBlock myEntry;
  CodeBlock myReturn;
  CodeBlock myHandler;

  CodeEditor myEditor;
  CodeEditor::BlockId myEntryId = 0;
  CodeEditor::BlockId myHandlerId = 0;
  RVector<CodeEditor::BlockId> myReturnIds;
};

}  // namespace

bool instrumentMethodByProbeDescriptor(ClassFile& classFile, MethodInfo& method, const ProbeDescriptor& probe,
                                       const ProbeConstants& constants) {
  return MethodWeaver(classFile, method, probe, constants).weave();
}
