#include "classfile/ExceptionTable.h"

#include <numeric>

ExceptionTable::Element::Element(DataInput& in)
    : startPc(in.readUnsignedShort()),
      endPc(in.readUnsignedShort()),
      handlerPc(in.readUnsignedShort()),
      catchType(in.readUnsignedShort()) {
  R_ASSERT(startPc < endPc);
}

ExceptionTable::Element::Element(int start, int end, int handler)
    : startPc(checkedU2(start)), endPc(checkedU2(end)), handlerPc(checkedU2(handler)) {
  R_ASSERT(startPc < endPc);
}

void ExceptionTable::Element::writeTo(DataOutput& out) const {
  for (const int field : {startPc, endPc, handlerPc, catchType}) out.writeUnsignedShort(checkedU2(field));
}

ExceptionTable::ExceptionTable(DataInput& in) {
  for (int count = in.readUnsignedShort(); count > 0; count--) myElements.push(Element(in));
}

void ExceptionTable::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(checkedU2(size()));
  for (const Element& element : myElements) element.writeTo(out);
}

int ExceptionTable::findHandler(int pc) const {
  if (myHandlerByPc.isEmpty() && size() > 0) indexHandlers();
  return pc >= 0 && pc < myHandlerByPc.size() ? myHandlerByPc[pc] : -1;
}

// Each entry in turn claims the offsets that no earlier one has. Links, shortened as they are followed, lead past the
// claimed offsets, so that nested ranges do not make this quadratic.
void ExceptionTable::indexHandlers() const {
  const int limit = std::ranges::max(myElements, {}, &Element::endPc).endPc;
  RPresizedVector<int> link(limit + 1);
  std::iota(link.begin(), link.end(), 0);
  const auto firstUnclaimed = [&](int pc) {
    while (link[pc] != pc) pc = link[pc] = link[link[pc]];
    return pc;
  };

  myHandlerByPc.resize(limit);
  std::ranges::fill(myHandlerByPc, -1);
  for (const Element& element : myElements) {
    for (int pc = firstUnclaimed(element.startPc); pc < element.endPc; pc = firstUnclaimed(pc)) {
      myHandlerByPc[pc] = element.handlerPc;
      link[pc] = pc + 1;
    }
  }
}

void ExceptionTable::add(const Element& element) {
  myHandlerByPc.clear();
  const Element* position = element.startPc == 0 ? end() : std::find_if(begin(), end(), [&](const Element& other) {
    return other.startPc <= element.startPc && other.endPc >= element.endPc;
  });
  myElements.insert(static_cast<int>(position - begin()), element);
}

void ExceptionTable::append(const Element& element) {
  myHandlerByPc.clear();
  myElements.push(element);
}

void ExceptionTable::relocate(const Relocation& relocation) {
  myHandlerByPc.clear();
  for (Element& element : myElements) {
    for (int* pc : {&element.startPc, &element.endPc, &element.handlerPc}) *pc = relocation(*pc);
  }
}

void ExceptionTable::leaveUnprotected(std::span<const PcRange> parts) {
  if (parts.empty()) return;
  myHandlerByPc.clear();
  RVector<Element, 2> pieces;
  for (const Element& element : myElements) {
    Element piece = element;
    for (auto part = std::ranges::upper_bound(parts, element.startPc, {}, &PcRange::end);
         part != parts.end() && part->start < element.endPc; ++part) {
      if (part->start > piece.startPc) {
        piece.endPc = part->start;
        pieces.push(piece);
      }
      piece.startPc = std::max(piece.startPc, part->end);
    }
    piece.endPc = element.endPc;
    if (piece.startPc < piece.endPc) pieces.push(piece);
  }
  myElements = std::move(pieces);
}
