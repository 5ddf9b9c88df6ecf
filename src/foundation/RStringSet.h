#pragma once

#include "foundation/RMap.h"
#include "foundation/RString.h"

// A set of texts that only grows. It keeps copies. Not thread-safe.
class RStringSet {
 public:
  explicit RStringSet(int capacity = 10) : myTexts(capacity) {}

  int count() const { return myTexts.size(); }
  bool contains(const RString& text) const { return myTexts.contains(text); }

  // True if the text is new.
  bool add(const RString& text) { return !std::exchange(myTexts.getOrInsert(text), true); }

 private:
  RMap<RString, bool> myTexts;
};
