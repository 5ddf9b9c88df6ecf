#pragma once

#include "classfile/DataInput.h"
#include "classfile/Format.h"
#include "classfile/Relocation.h"

// A part of a method's code: [start, end).
struct PcRange {
  int start;
  int end;
};

// The exception handlers of one method body. The JVM takes the first entry that matches.
class ExceptionTable {
 public:
  // Protects [startPc, endPc), which is never empty.
  struct Element {
    explicit Element(DataInput& in);
    // Catches everything.
    Element(int start, int end, int handler);

    void writeTo(DataOutput& out) const;

    int startPc;
    int endPc;
    int handlerPc;
    int catchType = 0;
  };

  static constexpr int ELEMENT_LENGTH = 8;

  ExceptionTable() = default;
  explicit ExceptionTable(DataInput& in);
  void writeTo(DataOutput& out) const;

  int size() const { return myElements.size(); }
  const Element* begin() const { return myElements.begin(); }
  const Element* end() const { return myElements.end(); }

  // The handler of the first entry that protects `pc`, or -1. Constant time, after one pass for each change.
  int findHandler(int pc) const;

  // Puts the entry before the first that encloses it, so that it is reached. One that starts at 0 stands for the
  // whole method, and goes last.
  void add(const Element& element);
  // Puts it last, wherever it starts.
  void append(const Element& element);

  void relocate(const Relocation& relocation);

  // Takes the parts, which ascend and do not overlap, out of every range. A range may so fall into pieces, which take
  // its rank.
  void leaveUnprotected(std::span<const PcRange> parts);

 private:
  void indexHandlers() const;

  RVector<Element, 2> myElements;
  mutable RVector<int, 1> myHandlerByPc;  // filled on demand
};
