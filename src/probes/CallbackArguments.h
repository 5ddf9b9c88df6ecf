#pragma once

#include "classfile/ByteCodeGenerator.h"
#include "classfile/ClassFile.h"

// The instructions that turn the variables of a woven method into the arguments of a probe's callback, and back.
// Types are descriptors. Constants that they need are added to the class.

inline constexpr std::string_view OBJECT_TYPE = "Ljava/lang/Object;";
inline constexpr std::string_view THROWABLE_TYPE = "Ljava/lang/Throwable;";

// A local variable.
struct Variable {
  RString type;
  int slot = 0;

  bool overlaps(const RVector<int>& slots) const;
};

// The variables in which a method receives its arguments, beginning with the receiver if it has one.
RVector<Variable> getArgumentVariables(const MethodInfo& method);

// Code to be inserted.
struct CodeBlock : ByteCodeGenerator {
  // No fewer than the words that it ever has on the operand stack, on top of those that it finds there.
  int stackWords = 0;

  void load(const Variable& variable);
  void loadZero(std::string_view type);
  void store(const Variable& variable);
  // For a value of that type on top of the stack, which for void is none.
  void duplicate(std::string_view type);
  void drop(std::string_view type);
};

bool containsCallbackParameter(std::span<const CallbackParameter> parameters, CallbackParameterKind kind);

// Pushes a variable as it is, boxed for Object, or widened from an integer to int or long or from float to double.
// For any other type it pushes that type's zero.
void generateLoadConvertedValueOrZero(ClassFile& classFile, CodeBlock& block, const Variable& variable,
                                      std::string_view wantedType);

// The same for one of a method's parameters, counted from 0. One that the method lacks is zero too.
void generateLoadParamCode(ClassFile& classFile, CodeBlock& block, int position, std::string_view wantedType,
                           const RVector<Variable>& parameters);

// Pushes a new Object[] of all parameters.
void generateLoadAllParamsCode(ClassFile& classFile, CodeBlock& block, const RVector<Variable>& parameters);

// Assigns the elements of such an array to the parameters.
void generateStoreOutParamsCode(ClassFile& classFile, CodeBlock& block, const RVector<Variable>& parameters,
                                const Variable& array);

// Pushes the constant for a kind of parameter that describes the method or its class. False for any other kind.
bool handleMethodNamesCPK(CallbackParameterKind kind, ClassFile& classFile, const MethodInfo& method, CodeBlock& block);
