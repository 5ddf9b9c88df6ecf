#include "db/CodePointStorage.h"

#include "db/DB.h"
#include "foundation/Immortal.h"
#include "foundation/RMap.h"

namespace {

struct MethodAndLine {
  bool operator==(const MethodAndLine&) const = default;

  int method;
  int line;
};

int rmap_hashCode(const MethodAndLine& key) {
  return mixedHash(key.method, key.line);
}

RMap<MethodAndLine, int>& ourMethodAndLine2CodePoint = immortal<RMap<MethodAndLine, int>>(1000);

}  // namespace

int CodePointStorage::getCodePointUnpacked(int method, int line) {
  if (const int* known = ourMethodAndLine2CodePoint.find({method, line})) return *known;

  const int index = requireDB().myCodePointTable.addRow({.myMethod = method, .myLine = line});
  R_ASSERT((index & PACKED) == 0);
  const auto codePoint = static_cast<int>(index | STORED);
  ourMethodAndLine2CodePoint.put({method, line}, codePoint);
  return codePoint;
}

CodePointStorage::Position CodePointStorage::decodeStored(int codePoint) {
  const CodePointRecord& row = requireDB().myCodePointTable.getRow(static_cast<int>(codePoint & ~STORED));
  return {row.myMethod, row.myLine};
}

void CodePointStorage::reset() {
  ourMethodAndLine2CodePoint.clearMap();
}
