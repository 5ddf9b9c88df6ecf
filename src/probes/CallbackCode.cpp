#include "probes/CallbackCode.h"

#include "classfile/ForwarderClass.h"
#include "classfile/TypedInstructions.h"

using Kind = CallbackParameterKind;

namespace {

template <typename T>
const T& required(const std::optional<T>& value) {
  return *notNull(value ? &*value : nullptr);
}

}  // namespace

CallbackCode::CallbackCode(ClassFile& classFile, const MethodInfo& method, const ProbeDescriptor& probe,
                           const ProbeConstants& constants)
    : myClass(classFile),
      myMethod(method),
      myCode(*notNull(method.getCodeAttribute())),
      myProbe(probe),
      myConstants(constants) {
  myEntrySources.parameters = getArgumentVariables(method);
  if (!method.isStatic()) {
    myEntrySources.receiver = Variable{concat('L', classFile.getSignature(), ';'), 0};
    myEntrySources.parameters.removeAt(0);
  }
  myExitSources = myEntrySources;
}

void CallbackCode::insertEntryCode(CodeBlock& block, const RVector<int>& modifiedSlots) {
  if (myProbe.onEnterResultUsed) {
    myOnEnterResult = addLastingVariable(MethodInfo::getReturnTypeBySignature(myConstants.onEnterDescriptor));
  }
  if (myProbe.methodTimeUsed) myStartTime = addLastingVariable("J");

  insertSaveOnExitParamsCode(block, modifiedSlots);
  if (myConstants.onEnter) insertOnEnterCall(block);
  if (myStartTime) {
    call(block, myConstants.getUptimeMs, "J");
    block.store(*myStartTime);
  }
}

void CallbackCode::insertSaveOnExitParamsCode(CodeBlock& block, const RVector<int>& modifiedSlots) {
  const auto save = [&](Variable& variable) {
    if (!variable.overlaps(modifiedSlots)) return;
    block.load(variable);
    variable = addLastingVariable(variable.type);
    block.store(variable);
  };
  // Clojure clears the slot of `this` before a tail call, and optimisers reuse it.
  if (myExitSources.receiver && (myConstants.testsReceiver() || exitTakes(Kind::This))) save(*myExitSources.receiver);
  for (int i = 0; i < myExitSources.parameters.size(); i++) {
    if (exitReadsParameter(i)) save(myExitSources.parameters[i]);
  }
}

bool CallbackCode::exitTakes(Kind kind) const {
  return containsCallbackParameter(myProbe.returnParameters, kind) ||
         containsCallbackParameter(myProbe.uncaughtParameters, kind);
}

bool CallbackCode::exitReadsParameter(int position) const {
  const auto reads = [&](const CallbackParameter& parameter) {
    return parameter.kind == Kind::Params || (parameter.kind == Kind::Param && parameter.index == position + 1);
  };
  return std::ranges::any_of(myProbe.returnParameters, reads) || std::ranges::any_of(myProbe.uncaughtParameters, reads);
}

void CallbackCode::insertOnEnterCall(CodeBlock& block) {
  if (myConstants.testsReceiver()) {
    // The frame behind the test lists these, so they need values on both of its paths.
    for (const std::optional<Variable>& variable : {myStartTime, myOnEnterResult}) {
      if (!variable) continue;
      block.loadZero(variable->type);
      block.store(*variable);
    }
  }

  Sources sources = myEntrySources;
  if (std::ranges::any_of(myProbe.onEnterParameters, &CallbackParameter::out)) {
    sources.outArray = addTemporary("[Ljava/lang/Object;");
  }
  beginReceiverTest(block, sources);
  for (const CallbackParameter& parameter : myProbe.onEnterParameters) pushArgument(block, parameter, sources);
  const RString resultType = MethodInfo::getReturnTypeBySignature(myConstants.onEnterDescriptor);
  call(block, myConstants.onEnter, resultType);
  if (myOnEnterResult) {
    block.store(*myOnEnterResult);
  } else {
    block.drop(resultType);
  }
  if (sources.outArray) {
    generateStoreOutParamsCode(myClass, block, sources.parameters, *sources.outArray);
    // Or else an interpreted method would keep its arguments alive.
    block.loadZero(sources.outArray->type);
    block.store(*sources.outArray);
  }
  endReceiverTest(block);
}

void CallbackCode::insertOnReturnCode(CodeBlock& block) {
  const RString resultType = MethodInfo::getReturnTypeBySignature(myConstants.returnDescriptor);
  Sources sources = myExitSources;
  beginReceiverTest(block, sources);
  if (!myMethod.isVoid()) {
    const bool isWanted = containsCallbackParameter(myProbe.returnParameters, Kind::ReturnValue);
    sources.returnValue = takeOutcome(block, myMethod.getReturnType(), isWanted, resultType != "V");
  }
  for (const CallbackParameter& parameter : myProbe.returnParameters) pushArgument(block, parameter, sources);
  call(block, myConstants.onReturn, resultType);
  if (isErasedResult(resultType)) keepResultOfOwnClass(block, *sources.returnValue);
  endReceiverTest(block);
}

void CallbackCode::insertOnExceptionCode(CodeBlock& block) {
  const RString resultType = MethodInfo::getReturnTypeBySignature(myConstants.uncaughtDescriptor);
  const bool discards = myProbe.discardThrownException;
  Sources sources = myExitSources;
  block.stackWords++;  // the exception
  beginReceiverTest(block, sources);
  const bool isWanted = containsCallbackParameter(myProbe.uncaughtParameters, Kind::ThrownException);
  sources.exception = takeOutcome(block, THROWABLE_TYPE, isWanted, discards);
  for (const CallbackParameter& parameter : myProbe.uncaughtParameters) pushArgument(block, parameter, sources);
  call(block, myConstants.onUncaught, resultType);
  if (discards && isErasedResult(resultType)) {
    returnResultOfOwnClass(block, *sources.exception);
  } else if (discards) {
    generateReturn(block, resultType);
  } else {
    block.drop(resultType);
  }
  endReceiverTest(block);
  // Only the receivers that the probe is meant for lose their exceptions.
  if (!discards || myConstants.testsReceiver()) block.push(Opcode::AThrow);
}

void CallbackCode::beginReceiverTest(CodeBlock& block, const Sources& sources) const {
  if (!myConstants.testsReceiver()) return;
  block.load(required(sources.receiver));
  if (myConstants.isInstance) {
    block.push(Opcode::InvokeStatic, *myConstants.isInstance);
  } else {
    block.push(Opcode::InstanceOf, *myConstants.instanceOf);
  }
  block.if_begin(Opcode::IfEq);
}

void CallbackCode::endReceiverTest(CodeBlock& block) const {
  if (myConstants.testsReceiver()) block.if_end();
}

// The outcome, a result or an exception, is on top of the stack. It stays there unless the callback replaces it, and
// goes into the returned variable if the callback wants it.
std::optional<Variable> CallbackCode::takeOutcome(CodeBlock& block, std::string_view type, bool isWanted,
                                                  bool isReplaced) {
  if (!isWanted) {
    if (isReplaced) block.drop(type);
    return std::nullopt;
  }
  if (!isReplaced) block.duplicate(type);
  Variable variable = addTemporary(type);
  block.store(variable);
  return variable;
}

void CallbackCode::pushArgument(CodeBlock& block, const CallbackParameter& parameter, const Sources& sources) {
  const auto loadOrZero = [&](const std::optional<Variable>& variable) {
    if (!variable) return block.loadZero(parameter.type);
    generateLoadConvertedValueOrZero(myClass, block, *variable, parameter.type);
  };

  switch (parameter.kind) {
    case Kind::Param:
      return generateLoadParamCode(myClass, block, parameter.index - 1, parameter.type, sources.parameters);
    case Kind::Params:
      generateLoadAllParamsCode(myClass, block, sources.parameters);
      if (parameter.out) {
        block.duplicate(parameter.type);
        block.store(required(sources.outArray));
      }
      return;
    case Kind::This:
      if (!sources.receiver) return block.loadZero(parameter.type);
      block.load(*sources.receiver);
      if (myConstants.instanceOf) block.push(Opcode::CheckCast, *myConstants.instanceOf);
      // A forwarder takes java.base's types alone, and a test by name has found the receiver to be of this one.
      if (const RString type = eraseForForwarder(parameter.type); myConstants.isInstance && type != OBJECT_TYPE) {
        block.push(Opcode::CheckCast, VerificationType(type, myClass).getData());
      }
      return;
    case Kind::ReturnValue:
      return loadOrZero(sources.returnValue);
    case Kind::ThrownException:
      return loadOrZero(sources.exception);
    case Kind::OnEnterResult:
      return block.load(required(myOnEnterResult));
    case Kind::MethodTimeMs:
      call(block, myConstants.getUptimeMs, "J");
      block.load(required(myStartTime));
      return block.push(Opcode::LSub);
    default:
      if (handleMethodNamesCPK(parameter.kind, myClass, myMethod, block)) return;
      Logger::error(concat("unexpected callback parameter kind: ", static_cast<int>(parameter.kind)));
  }
}

void CallbackCode::call(CodeBlock& block, std::optional<int> methodRef, std::string_view resultType) const {
  block.push(Opcode::InvokeStatic, required(methodRef));
  block.stackWords += wordsOf(resultType);
}

// A forwarder answers an Object where the method's own result is of a class outside java.base. It is the probe's
// class of that name, which a plug-in may have a class of its own of.
bool CallbackCode::isErasedResult(std::string_view resultType) const {
  return resultType != "V" && resultType != myMethod.getReturnType().view();
}

// [result] -> [kept], and then a branch that runs where the result is of the method's class, with [result] cast to it
// in place of `kept`; without it, `kept` is on the stack at its end.
void CallbackCode::beginResultOfOwnClass(CodeBlock& block, const Variable& kept) {
  const int ownClass = VerificationType(myMethod.getReturnType(), myClass).getData();
  const Variable result = addTemporary(OBJECT_TYPE);
  block.store(result);
  block.load(kept);
  block.load(result);
  block.push(Opcode::InstanceOf, ownClass);
  block.if_begin(Opcode::IfEq);
  block.push(Opcode::Pop);
  block.load(result);
  block.push(Opcode::CheckCast, ownClass);
}

// [result] -> [result] where it is of the method's class, else [original].
void CallbackCode::keepResultOfOwnClass(CodeBlock& block, const Variable& original) {
  beginResultOfOwnClass(block, original);
  block.if_end();
}

// [result] -> returns it where it is of the method's class; else throws the exception that it was to stand in for.
// Every branch target of the handler has the exception on the stack.
void CallbackCode::returnResultOfOwnClass(CodeBlock& block, const Variable& exception) {
  beginResultOfOwnClass(block, exception);
  generateReturn(block, myMethod.getReturnType());
  block.if_end();
  block.push(Opcode::AThrow);
}

Variable CallbackCode::addLastingVariable(std::string_view type) {
  return {RString(type), myCode.addLocalVariableToTable(VerificationType(type, myClass), true)};
}

Variable CallbackCode::addTemporary(std::string_view type) {
  return {RString(type), myCode.addLocalVariableToTable(VerificationType(type, myClass), false)};
}
