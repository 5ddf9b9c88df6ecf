#pragma once

#include "foundation/RString.h"

// A map for a handful of texts that keeps them in the order in which they were first put. Not thread-safe.
template <typename V>
class RStringMap {
 public:
  // `defaultValue` is the answer for an absent key.
  explicit RStringMap(V defaultValue = V()) : myDefaultValue(std::move(defaultValue)) {}

  int size() const { return myKeys.size(); }
  bool contains(const RString& key) const { return myKeys.contains(key); }

  const V& get(const RString& key) const {
    const int index = myKeys.indexOf(key);
    return index < 0 ? myDefaultValue : myValues[index];
  }

  void put(RString key, V value) {
    if (const int index = myKeys.indexOf(key); index >= 0) return myValues.set(index, std::move(value));
    myKeys.push(std::move(key));
    myValues.push(std::move(value));
  }

  // Returns what get() would have.
  V remove(const RString& key) {
    V value = get(key);
    if (const int index = myKeys.indexOf(key); index >= 0) removeAt(index);
    return value;
  }

  void removeAt(int index) {
    myKeys.removeAt(index);
    myValues.removeAt(index);
  }

  void clear() {
    myKeys.clear();
    myValues.clear();
  }

  const RString& keyAt(int index) const {
    if (index >= size()) rstringFail();
    return myKeys[index];
  }

  const V& valueAt(int index) const {
    if (index >= size()) rstringFail();
    return myValues[index];
  }

 private:
  RVectorSafe<RString> myKeys;
  RVectorSafe<V> myValues;
  V myDefaultValue;
};
