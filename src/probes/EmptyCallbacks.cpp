#include "probes/EmptyCallbacks.h"

#include "classfile/CodeAnalysis.h"
#include "classfile/TypedInstructions.h"
#include "probes/CallbackArguments.h"

namespace {

int getMethodLocalSlotCount(const MethodInfo& method) {
  int slots = 0;
  for (const Variable& argument : getArgumentVariables(method)) slots += wordsOf(argument.type);
  return slots;
}

void replaceBody(MethodInfo& method, const CodeBlock& body) {
  CodeAttribute* code = method.getCodeAttribute();
  body.applyToCodeAttribute(code);
  code->resetForEmptyMethodBody(getMethodLocalSlotCount(method), body.stackWords);
  code->addStackMapFrames(body.getBranchTargets(), 0, {}, StackMapFrame::NEVER, false);
}

// The callback's first parameter of this kind and type, which must exist.
Variable findParameter(const MethodInfo& callback, std::span<const CallbackParameter> parameters,
                       CallbackParameterKind kind, std::string_view type) {
  const auto found = std::ranges::find_if(parameters, [&](const CallbackParameter& parameter) {
    return parameter.kind == kind && parameter.type.view() == type;
  });
  R_ASSERT(found != parameters.end());
  return getArgumentVariables(callback)[static_cast<int>(found - parameters.begin())];
}

Variable thrownExceptionOf(const MethodInfo& callback, const ProbeDescriptor& probe) {
  return findParameter(callback, probe.uncaughtParameters, CallbackParameterKind::ThrownException, THROWABLE_TYPE);
}

void passReturnValueOn(CodeBlock& body, const MethodInfo& callback, const ProbeDescriptor& probe) {
  const RString type = callback.getReturnType();
  if (type != "V") body.load(findParameter(callback, probe.returnParameters, CallbackParameterKind::ReturnValue, type));
  generateReturn(body, type);
}

// A whole number is taken for a row, and -1 is the row that everything ignores, should the probe be switched on before
// the method ends.
void setEmptyOnEnterCallback(CodeBlock& body, const MethodInfo& callback, const ProbeDescriptor&) {
  const RString type = callback.getReturnType();
  if (type == "B" || type == "S" || type == "I" || type == "J") {
    body.pushIntConstant(-1);
    if (type == "J") body.push(Opcode::I2L);
    body.stackWords += wordsOf(type);
  } else if (type != "V") {
    body.loadZero(type);
  }
  generateReturn(body, type);
}

void setEmptyOnReturnCallback(CodeBlock& body, const MethodInfo& callback, const ProbeDescriptor& probe) {
  passReturnValueOn(body, callback, probe);
}

void setEmptyOnUncaughtExceptionCallback(CodeBlock& body, const MethodInfo& callback, const ProbeDescriptor& probe) {
  if (probe.discardThrownException) {
    body.load(thrownExceptionOf(callback, probe));
    body.push(Opcode::AThrow);
  } else {
    R_ASSERT(callback.isVoid());
    body.push(Opcode::Return);
  }
}

void setEmptyOnExitCallback(CodeBlock& body, const MethodInfo& callback, const ProbeDescriptor& probe) {
  if (probe.discardThrownException) {
    const Variable exception = thrownExceptionOf(callback, probe);
    body.load(exception);
    body.if_begin(Opcode::IfNull);
    generateVariableLoad(body, exception.type, exception.slot);
    body.push(Opcode::AThrow);
    body.if_end();
  }
  passReturnValueOn(body, callback, probe);
}

struct EmptyCallback {
  std::string_view name;
  void (*generate)(CodeBlock& body, const MethodInfo& callback, const ProbeDescriptor& probe);
};

constexpr EmptyCallback EMPTY_CALLBACKS[] = {
    {"onEnter", setEmptyOnEnterCallback},
    {"onReturn", setEmptyOnReturnCallback},
    {"onUncaughtException", setEmptyOnUncaughtExceptionCallback},
    {"onExit", setEmptyOnExitCallback},
};

void callSuperWithZeros(CodeBlock& body, const ClassFile& classFile, const MethodInfo& constructor) {
  int methodRef = 0;
  if (getConstructorSuperOrThisCallOffset(classFile, *constructor.getCodeAttribute(), &methodRef) < 0) {
    Logger::message(concat("constructorSuperOrThisCallOffset assertion failed: ", classFile.getSignature(), ' ',
                           constructor.getName()));
    Logger::error("assertion failed");
  }
  const ConstantPool& pool = classFile.getConstantPool();
  const RString& descriptor = notNull(pool.findAnyMethodRef(methodRef))->getMethodSignature(pool);
  body.load(getArgumentVariables(constructor)[0]);
  for (const RString& type : MethodInfo::getParameterTypesBySignature(descriptor)) body.loadZero(type);
  body.push(Opcode::InvokeSpecial, methodRef);
}

}  // namespace

void makeProbeCallbackMethodsEmpty(const ProbeDescriptor& probe, ClassFile& classFile) {
  bool hasCallbacks = false;
  for (const auto& method : classFile.getMethods()) {
    if (method->getCodeAttribute() == nullptr || !method->isStatic()) continue;
    const EmptyCallback* callback = std::ranges::find(EMPTY_CALLBACKS, method->getName().view(), &EmptyCallback::name);
    if (callback == std::end(EMPTY_CALLBACKS)) continue;
    CodeBlock body;
    callback->generate(body, *method, probe);
    replaceBody(*method, body);
    hasCallbacks = true;
  }
  R_ASSERT(hasCallbacks);
}

void setEmptyMethodBody(ClassFile& classFile, MethodInfo& method) {
  if (method.getCodeAttribute() == nullptr) return;
  CodeBlock body;
  if (method.isConstructor()) callSuperWithZeros(body, classFile, method);
  if (!method.isVoid()) body.loadZero(method.getReturnType());
  generateReturn(body, method.getReturnType());
  replaceBody(method, body);
}
