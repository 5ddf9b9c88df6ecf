#pragma once

#include "classfile/ByteConversions.h"

// The offset fields of a method's branches and switches, which have to be rewritten when code is inserted.
class OffsetTable {
 public:
  OffsetTable() = default;
  // All fields of the code, in order.
  explicit OffsetTable(ByteSpan code);

  void addOffsetToTable(int instructionIndex, int offsetIndex, bool isShort);

  int size() const { return myElements.size(); }
  int getInstructionIndex(int i) const { return myElements[i].instructionIndex; }
  int getOffsetIndex(int i) const { return myElements[i].offsetIndex; }
  bool isShort(int i) const { return myElements[i].isShort; }

 private:
  struct Element {
    int instructionIndex;  // from which the offset counts
    int offsetIndex;       // where the field is
    bool isShort;          // two bytes, else four
  };

  RVector<Element> myElements;
};

// Rewrites the fields in a copy of the old code for the layout that `positionMap` describes (see Relocation).
// False, with the copy half rewritten, when a distance no longer fits its two bytes: branches are never widened.
bool updateAllOffsets(const OffsetTable& table, std::span<unsigned char> code, std::span<const int> positionMap);
