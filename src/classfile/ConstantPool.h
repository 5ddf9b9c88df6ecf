#pragma once

#include <functional>
#include <optional>

#include "classfile/ConstantPoolInfo.h"
#include "foundation/RMap.h"

// The constants of one class. Entries are only ever appended, so indexes and references stay valid. The pool may grow
// past the format's limit; only writing it fails then. An index outside the pool is an error everywhere.
class ConstantPool {
 public:
  ConstantPool() { myEntries.push(nullptr); }

  // False at an unknown tag, behind which nothing can be read.
  bool read(DataInput& in);
  void writeTo(DataOutput& out) const;

  // The class file's constant_pool_count.
  int size() const { return myEntries.size(); }

  // Null for slot 0 and for the slot behind a long or a double.
  const ConstantPoolInfo* operator[](int index) const { return myEntries[index].get(); }

  // Null when the slot holds something else.
  template <typename Entry>
  const Entry* find(int index) const {
    const ConstantPoolInfo* entry = (*this)[index];
    return entry != nullptr && entry->getTag() == Entry::TAG ? static_cast<const Entry*>(entry) : nullptr;
  }
  const ConstantAnyMethodRefInfo* findAnyMethodRef(int index) const;

  // It is an error when the slot holds something else.
  template <typename Entry>
  const Entry& get(int index) const {
    const Entry* entry = find<Entry>(index);
    R_ASSERT(entry != nullptr);
    return *entry;
  }
  const RString& getText(int index) const { return get<ConstantUtf8Info>(index).getValue(); }
  const RString& getClassName(int index) const { return get<ConstantClassInfo>(index).getName(*this); }

  // Lookups by content answer with the lowest index of an equal entry. The first one for a kind of entry builds a
  // hash table; after that they take constant time.

  // 0 when there is none.
  int findUtf8(std::string_view text) const;
  int findOrCreateUtf8(std::string_view text);

  template <typename Entry>
  int findOrCreate(Entry wanted) {
    int& index = indexOf<Entry>().getOrInsert({wanted.key()});
    if (index == 0) index = append(myArena.make<Entry>(wanted));
    return index;
  }

  // In every text, from left to right and without overlap. An empty `from` changes nothing.
  void replaceInTexts(std::string_view from, std::string_view to);

 private:
  // Views the bytes of an entry.
  struct TextKey {
    std::string_view text;
    bool operator==(const TextKey&) const = default;
    friend int rmap_hashCode(TextKey key) { return static_cast<int>(std::hash<std::string_view>()(key.text)); }
  };

  struct FieldsKey {
    uint64_t bits;
    bool operator==(const FieldsKey&) const = default;
    friend int rmap_hashCode(FieldsKey key) { return mixedHash(key.bits >> 32, key.bits); }
  };

  int append(ConstantArena::Owner entry);
  RMap<TextKey, int>& textIndex() const;

  template <typename Entry>
  RMap<FieldsKey, int>& indexOf() {
    static_assert(Entry::TAG <= LAST_INDEXED_TAG);
    std::optional<RMap<FieldsKey, int>>& index = myIndexes[static_cast<int>(Entry::TAG)];
    if (!index) {
      RMap<FieldsKey, int> built(size() / 2);
      for (int i = size() - 1; i > 0; i--) {
        if (const Entry* entry = find<Entry>(i)) built.put({entry->key()}, i);
      }
      index = std::move(built);
    }
    return *index;
  }

  static constexpr ConstantTag LAST_INDEXED_TAG = ConstantTag::NameAndType;

  ConstantArena myArena;
  RVector<ConstantArena::Owner> myEntries;
  mutable std::optional<RMap<TextKey, int>> myTextIndex;
  std::optional<RMap<FieldsKey, int>> myIndexes[static_cast<int>(LAST_INDEXED_TAG) + 1];
};
