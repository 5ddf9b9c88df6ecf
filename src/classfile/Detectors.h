#pragma once

#include "classfile/ByteConversions.h"

// Questions about a method's whole code. Malformed code is an error, as for Instruction.

class SwitchDetector {
 public:
  // If so, code may be inserted only in multiples of four bytes.
  static bool containsSwitch(ByteSpan code);
};

enum class NewOpCodeType {
  None,             // creates no array, and no object but to drop it at once
  Ordinary,         // creates some
  KnownObfuscated,  // has `new; swap; ifne`
  Unexpected,       // has `new; swap` and then something else
};

class NewOpCodeDetector {
 public:
  static NewOpCodeType getNewOpCodeType(ByteSpan code);
};
