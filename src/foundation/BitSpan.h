#pragma once

#include <span>

// A bit set in words that belong to someone else, laid out as Java code hands it over: member i is bit (i & 31) of
// word (i >> 5). Members are not checked: ask holds() first.
template <typename Word>
class BitSpanImpl {
 public:
  explicit BitSpanImpl(std::span<Word> words) : myWords(words) {}

  // How many words the members 0 to count - 1 need.
  static int wordsFor(int count) { return ((count - 1) >> 5) + 1; }

  bool holds(int count) const { return myWords.size() >= static_cast<size_t>(wordsFor(count)); }
  std::span<Word> words() const { return myWords; }

  bool contains(int member) const { return (myWords[member >> 5] & mask(member)) != 0; }

  // True if the member is new.
  bool add(int member) const {
    if (contains(member)) return false;
    myWords[member >> 5] |= mask(member);
    return true;
  }

 private:
  static int mask(int member) { return 1 << (member & 31); }

  std::span<Word> myWords;
};

using BitSpan = BitSpanImpl<int>;
using ConstBitSpan = BitSpanImpl<const int>;
