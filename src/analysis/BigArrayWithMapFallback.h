#pragma once

#include <cstdint>
#include <limits>

#include "foundation/RMap.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"

// An array of values that are nearly always small. A value from DEFAULT upwards is kept in a narrow unsigned Element
// as its distance from DEFAULT; one that does not fit goes to a map, and the largest Element says so. MISSING is
// the answer if the map has no entry then. Indexes are checked. Not thread-safe.
template <typename Element, typename Value, Value DEFAULT, Value MISSING>
class BigArrayWithMapFallback {
 public:
  // Every value starts as DEFAULT.
  explicit BigArrayWithMapFallback(int count) : myValues(count) {}

  Value get(int index) const {
    const Element element = myValues.get(index);
    return element == IN_MAP ? myMap.get(index, MISSING) : DEFAULT + element;
  }

  // A map entry that is no longer needed stays, unread.
  void set(int index, Value value) {
    Element& element = myValues[index];
    const bool fits = value >= DEFAULT && value < DEFAULT + IN_MAP;
    if (!fits) myMap.put(index, value);
    element = fits ? static_cast<Element>(value - DEFAULT) : IN_MAP;
  }

  // "<count> <map entries> (<their share>%)"
  RString getStatistics() const {
    return concat(myValues.size(), ' ', myMap.size(), " (", int64_t{myMap.size()} * 100 / myValues.size(), "%)");
  }

 private:
  static constexpr Element IN_MAP = std::numeric_limits<Element>::max();

  RPresizedVector<Element> myValues;
  RMap<int, Value> myMap;
};
