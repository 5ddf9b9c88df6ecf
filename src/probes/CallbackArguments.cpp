#include "probes/CallbackArguments.h"

#include "classfile/TypedInstructions.h"
#include "foundation/SignatureUtil.h"

namespace {

struct Box {
  std::string_view primitive;
  std::string_view className;
  std::string_view unboxingMethod;
};

constexpr Box BOXES[] = {
    {"B", "java/lang/Byte", "byteValue"},     {"C", "java/lang/Character", "charValue"},
    {"D", "java/lang/Double", "doubleValue"}, {"F", "java/lang/Float", "floatValue"},
    {"I", "java/lang/Integer", "intValue"},   {"J", "java/lang/Long", "longValue"},
    {"S", "java/lang/Short", "shortValue"},   {"Z", "java/lang/Boolean", "booleanValue"},
};

const Box& getBoxedType(std::string_view type) {
  const Box* box = std::ranges::find(BOXES, type, &Box::primitive);
  if (box == std::end(BOXES)) Logger::error(concat("unexpected java type: ", type));
  return *box;
}

int getValueOfIndex(ClassFile& classFile, const Box& box) {
  return classFile.findOrCreateMethodRef(box.className, "valueOf",
                                         concat('(', box.primitive, ")L", box.className, ';'));
}

int getPrimitiveValueIndex(ClassFile& classFile, const Box& box) {
  return classFile.findOrCreateMethodRef(box.className, box.unboxingMethod, concat("()", box.primitive));
}

void generateBoxing(ClassFile& classFile, CodeBlock& block, std::string_view type) {
  if (!isReferenceType(type)) block.push(Opcode::InvokeStatic, getValueOfIndex(classFile, getBoxedType(type)));
}

// From Object.
void generateCast(ClassFile& classFile, CodeBlock& block, std::string_view type) {
  if (isReferenceType(type)) return block.push(Opcode::CheckCast, VerificationType(type, classFile).getData());
  const Box& box = getBoxedType(type);
  block.push(Opcode::CheckCast, classFile.findOrCreateConstantClass(box.className));
  block.push(Opcode::InvokeVirtual, getPrimitiveValueIndex(classFile, box));
}

bool fitsInt(std::string_view type) {
  return type == "I" || type == "B" || type == "C" || type == "S";
}

std::optional<int> findDescribingConstant(CallbackParameterKind kind, ClassFile& classFile, const MethodInfo& method) {
  switch (kind) {
    case CallbackParameterKind::MethodName:
      return classFile.findOrCreateStringInfo(method.getName());
    case CallbackParameterKind::MethodSignature:
      return classFile.findOrCreateStringInfo(method.getDescriptor());
    case CallbackParameterKind::MethodParameterTypes:
      return classFile.findOrCreateStringInfo(
          SignatureUtil::convertMethodSignatureToParameters(method.getDescriptor()));
    case CallbackParameterKind::ClassRef:
      classFile.raiseMajorVersion(VERSION_WITH_CLASS_LITERALS);
      return classFile.getThisClass();
    default:
      return std::nullopt;
  }
}

}  // namespace

bool Variable::overlaps(const RVector<int>& slots) const {
  return slots.contains(slot) || (isLongOrDouble(type) && slots.contains(slot + 1));
}

RVector<Variable> getArgumentVariables(const MethodInfo& method) {
  RVector<Variable> variables;
  int slot = 0;
  if (!method.isStatic()) variables.push({RString(OBJECT_TYPE), slot++});
  for (const RString& type : method.getParameterTypes()) {
    variables.push({type, slot});
    slot += wordsOf(type);
  }
  return variables;
}

void CodeBlock::load(const Variable& variable) {
  stackWords += generateVariableLoad(*this, variable.type, variable.slot);
}

void CodeBlock::loadZero(std::string_view type) {
  stackWords += generateZeroLoad(*this, type);
}

void CodeBlock::store(const Variable& variable) {
  generateVariableStore(*this, variable.type, variable.slot);
}

void CodeBlock::duplicate(std::string_view type) {
  if (wordsOf(type) > 0) push(isLongOrDouble(type) ? Opcode::Dup2 : Opcode::Dup);
  stackWords += wordsOf(type);
}

void CodeBlock::drop(std::string_view type) {
  if (wordsOf(type) > 0) push(isLongOrDouble(type) ? Opcode::Pop2 : Opcode::Pop);
}

bool containsCallbackParameter(std::span<const CallbackParameter> parameters, CallbackParameterKind kind) {
  return std::ranges::find(parameters, kind, &CallbackParameter::kind) != parameters.end();
}

void generateLoadConvertedValueOrZero(ClassFile& classFile, CodeBlock& block, const Variable& variable,
                                      std::string_view wantedType) {
  const std::string_view type = variable.type;
  if (wantedType == type || (wantedType == "I" && fitsInt(type))) {
    block.load(variable);
  } else if (wantedType == OBJECT_TYPE) {
    block.load(variable);
    generateBoxing(classFile, block, type);
  } else if ((wantedType == "J" && fitsInt(type)) || (wantedType == "D" && type == "F")) {
    block.load(variable);
    block.push(wantedType == "J" ? Opcode::I2L : Opcode::F2D);
    block.stackWords++;
  } else {
    block.loadZero(wantedType);
  }
}

void generateLoadParamCode(ClassFile& classFile, CodeBlock& block, int position, std::string_view wantedType,
                           const RVector<Variable>& parameters) {
  R_ASSERT(position >= 0);
  if (position >= parameters.size()) return block.loadZero(wantedType);
  generateLoadConvertedValueOrZero(classFile, block, parameters[position], wantedType);
}

void generateLoadAllParamsCode(ClassFile& classFile, CodeBlock& block, const RVector<Variable>& parameters) {
  block.pushIntConstant(parameters.size());
  block.push(Opcode::ANewArray, classFile.findOrCreateConstantClass("java/lang/Object"));
  for (int i = 0; i < parameters.size(); i++) {
    block.push(Opcode::Dup);
    block.pushIntConstant(i);
    generateVariableLoad(block, parameters[i].type, parameters[i].slot);
    generateBoxing(classFile, block, parameters[i].type);
    block.push(Opcode::AAStore);
  }
  block.stackWords += parameters.isEmpty() ? 1 : 5;  // the array twice, an index, and a long
}

void generateStoreOutParamsCode(ClassFile& classFile, CodeBlock& block, const RVector<Variable>& parameters,
                                const Variable& array) {
  for (int i = 0; i < parameters.size(); i++) {
    generateVariableLoad(block, array.type, array.slot);
    block.pushIntConstant(i);
    block.push(Opcode::AALoad);
    generateCast(classFile, block, parameters[i].type);
    block.store(parameters[i]);
  }
  block.stackWords += 2;
}

bool handleMethodNamesCPK(CallbackParameterKind kind, ClassFile& classFile, const MethodInfo& method,
                          CodeBlock& block) {
  const std::optional<int> constant = findDescribingConstant(kind, classFile, method);
  if (!constant) return false;
  block.pushPoolConstant(*constant);
  block.stackWords++;
  return true;
}
