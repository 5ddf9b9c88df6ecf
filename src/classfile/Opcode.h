#pragma once

#include <array>
#include <cstdint>

// clang-format off
enum class Opcode : uint8_t {
  Nop = 0, AConstNull, IConstM1, IConst0, IConst1, IConst2, IConst3, IConst4, IConst5, LConst0, LConst1, FConst0,
      FConst1, FConst2, DConst0, DConst1, BIPush, SIPush, Ldc, LdcW, Ldc2W,
  ILoad = 21, LLoad, FLoad, DLoad, ALoad,
  ILoad0 = 26, ILoad1, ILoad2, ILoad3, LLoad0, LLoad1, LLoad2, LLoad3, FLoad0, FLoad1, FLoad2, FLoad3, DLoad0, DLoad1,
      DLoad2, DLoad3, ALoad0, ALoad1, ALoad2, ALoad3,
  IALoad = 46, LALoad, FALoad, DALoad, AALoad, BALoad, CALoad, SALoad,
  IStore = 54, LStore, FStore, DStore, AStore,
  IStore0 = 59, IStore1, IStore2, IStore3, LStore0, LStore1, LStore2, LStore3, FStore0, FStore1, FStore2, FStore3,
      DStore0, DStore1, DStore2, DStore3, AStore0, AStore1, AStore2, AStore3,
  IAStore = 79, LAStore, FAStore, DAStore, AAStore, BAStore, CAStore, SAStore,
  Pop = 87, Pop2, Dup, DupX1, DupX2, Dup2, Dup2X1, Dup2X2, Swap,
  IAdd = 96, LAdd, FAdd, DAdd, ISub, LSub, FSub, DSub, IMul, LMul, FMul, DMul, IDiv, LDiv, FDiv, DDiv, IRem, LRem,
      FRem, DRem, INeg, LNeg, FNeg, DNeg,
  IShl = 120, LShl, IShr, LShr, IUShr, LUShr, IAnd, LAnd, IOr, LOr, IXor, LXor,
  IInc = 132, I2L, I2F, I2D, L2I, L2F, L2D, F2I, F2L, F2D, D2I, D2L, D2F, I2B, I2C, I2S,
  LCmp = 148, FCmpL, FCmpG, DCmpL, DCmpG,
  IfEq = 153, IfNe, IfLt, IfGe, IfGt, IfLe, IfICmpEq, IfICmpNe, IfICmpLt, IfICmpGe, IfICmpGt, IfICmpLe, IfACmpEq,
      IfACmpNe,
  Goto = 167, Jsr, Ret, TableSwitch, LookupSwitch,
  IReturn = 172, LReturn, FReturn, DReturn, AReturn, Return,
  GetStatic = 178, PutStatic, GetField, PutField,
  InvokeVirtual = 182, InvokeSpecial, InvokeStatic, InvokeInterface, InvokeDynamic,
  New = 187, NewArray, ANewArray, ArrayLength, AThrow, CheckCast, InstanceOf, MonitorEnter, MonitorExit,
  Wide = 196, MultiANewArray, IfNull, IfNonNull, GotoW, JsrW,
  Breakpoint = 202,
  ImpDep1 = 254, ImpDep2,
};
// clang-format on

constexpr bool isBetween(Opcode opcode, Opcode first, Opcode last) {
  return opcode >= first && opcode <= last;
}

// For families of instructions: Opcode::ILoad0 + 2 is Opcode::ILoad2.
constexpr Opcode operator+(Opcode first, int position) {
  return static_cast<Opcode>(static_cast<int>(first) + position);
}

constexpr int operator-(Opcode opcode, Opcode first) {
  return static_cast<int>(opcode) - static_cast<int>(first);
}

// The length of each instruction with its opcode; -1 for the switches, for `wide` and for unassigned opcodes.
inline constexpr std::array<int, 256> ourOpCodeLength = [] {
  using enum Opcode;
  std::array<int, 256> lengths{};
  const auto set = [&](Opcode first, Opcode last, int length) {
    for (int opcode = first - Nop; opcode <= last - Nop; opcode++) lengths[opcode] = length;
  };
  set(Nop, ImpDep2, 1);
  set(Breakpoint + 1, ImpDep1 + -1, -1);
  set(ILoad, ALoad, 2);
  set(IStore, AStore, 2);
  set(IfEq, Jsr, 3);
  set(GetStatic, InvokeStatic, 3);
  for (const Opcode opcode : {TableSwitch, LookupSwitch, Wide}) set(opcode, opcode, -1);
  for (const Opcode opcode : {BIPush, Ldc, Ret, NewArray}) set(opcode, opcode, 2);
  for (const Opcode opcode : {SIPush, LdcW, Ldc2W, IInc, New, ANewArray, CheckCast, InstanceOf, IfNull, IfNonNull}) {
    set(opcode, opcode, 3);
  }
  set(MultiANewArray, MultiANewArray, 4);
  for (const Opcode opcode : {InvokeInterface, InvokeDynamic, GotoW, JsrW}) set(opcode, opcode, 5);
  return lengths;
}();
