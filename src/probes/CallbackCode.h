#pragma once

#include "probes/CallbackArguments.h"
#include "probes/ProbeDescriptor.h"

// The pool indexes through which the methods of one class reach one probe. Each is absent if it is not needed.
// What woven code calls: the probe's callbacks, or those of its forwarder (instrument/WovenCalls.h), whose descriptors
// name only types that every loader takes from the boot loader.
struct ProbeConstants {
  std::optional<int> onEnter;
  std::optional<int> onReturn;    // or onExit
  std::optional<int> onUncaught;  // or onExit
  std::optional<int> getUptimeMs;
  // How each receiver is tested, if it has to be: against this class, or by the forwarder's isInstance.
  std::optional<int> instanceOf;
  std::optional<int> isInstance;
  // The descriptors of the three calls, as the called methods have them.
  RString onEnterDescriptor;
  RString returnDescriptor;
  RString uncaughtDescriptor;

  bool testsReceiver() const { return instanceOf || isInstance; }
};

// Generates the three blocks that call a probe from one method. The entry code must be generated first: it sets up the
// variables that the other two read.
//
// New variables are queued in the method's CodeAttribute, for the caller to apply or to roll back. Where the receiver
// has to be tested, a block has a branch target at which the stack is as the block found it.
class CallbackCode {
 public:
  CallbackCode(ClassFile& classFile, const MethodInfo& method, const ProbeDescriptor& probe,
               const ProbeConstants& constants);

  // All that happens on entry, which may be nothing. `modifiedSlots` are those that the method's own code writes.
  void insertEntryCode(CodeBlock& block, const RVector<int>& modifiedSlots);

  // Finds the method's result on the stack, and leaves there what the method is to return.
  void insertOnReturnCode(CodeBlock& block);

  // Finds an exception on the stack, and ends the method.
  void insertOnExceptionCode(CodeBlock& block);

 private:
  // Where a callback's arguments come from. What is absent is passed as zero.
  struct Sources {
    std::optional<Variable> receiver;
    RVector<Variable> parameters;
    std::optional<Variable> returnValue;
    std::optional<Variable> exception;
    std::optional<Variable> outArray;  // receives the @Out array instead
  };

  void insertSaveOnExitParamsCode(CodeBlock& block, const RVector<int>& modifiedSlots);
  bool exitTakes(CallbackParameterKind kind) const;
  bool exitReadsParameter(int position) const;
  void insertOnEnterCall(CodeBlock& block);

  void beginReceiverTest(CodeBlock& block, const Sources& sources) const;
  void endReceiverTest(CodeBlock& block) const;
  std::optional<Variable> takeOutcome(CodeBlock& block, std::string_view type, bool isWanted, bool isReplaced);
  void pushArgument(CodeBlock& block, const CallbackParameter& parameter, const Sources& sources);
  void call(CodeBlock& block, std::optional<int> methodRef, std::string_view resultType) const;
  bool isErasedResult(std::string_view resultType) const;
  void beginResultOfOwnClass(CodeBlock& block, const Variable& kept);
  void keepResultOfOwnClass(CodeBlock& block, const Variable& original);
  void returnResultOfOwnClass(CodeBlock& block, const Variable& exception);

  // A lasting variable is listed in the frames. Any other lives only between two of them.
  Variable addLastingVariable(std::string_view type);
  Variable addTemporary(std::string_view type);

  ClassFile& myClass;
  const MethodInfo& myMethod;
  CodeAttribute& myCode;
  const ProbeDescriptor& myProbe;
  const ProbeConstants& myConstants;

  Sources myEntrySources;
  Sources myExitSources;  // the same, but with copies of the variables that the method writes
  std::optional<Variable> myOnEnterResult;
  std::optional<Variable> myStartTime;
};
