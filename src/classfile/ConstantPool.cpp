#include "classfile/ConstantPool.h"

#include "foundation/CommonUtils.h"

namespace {

constexpr int ROOM_FOR_ADDITIONS = 32;

}  // namespace

bool ConstantPool::read(DataInput& in) {
  const int count = std::max(in.readUnsignedShort(), 1);
  myEntries.reserve(count + ROOM_FOR_ADDITIONS);
  while (size() < count) {
    ConstantArena::Owner entry = ConstantPoolInfoReader::create(in, myArena);
    if (entry == nullptr) return false;
    append(std::move(entry));
  }
  R_ASSERT(size() == count);  // a long or a double in the last slot
  return true;
}

void ConstantPool::writeTo(DataOutput& out) const {
  out.writeUnsignedShort(checkedU2(size()));
  for (const auto& entry : myEntries) {
    if (entry != nullptr) entry->writeTo(out);
  }
}

const ConstantAnyMethodRefInfo* ConstantPool::findAnyMethodRef(int index) const {
  if (const auto* reference = find<ConstantMethodRefInfo>(index)) return reference;
  return find<ConstantInterfaceMethodRefInfo>(index);
}

int ConstantPool::findUtf8(std::string_view text) const {
  return textIndex().get({text});
}

int ConstantPool::findOrCreateUtf8(std::string_view text) {
  if (const int found = findUtf8(text)) return found;
  const int index = append(myArena.make<ConstantUtf8Info>(text));
  textIndex().put({getText(index)}, index);
  return index;
}

void ConstantPool::replaceInTexts(std::string_view from, std::string_view to) {
  if (from.empty()) return;
  myTextIndex.reset();  // its keys view the old texts
  for (int i = 1; i < size(); i++) {
    if (find<ConstantUtf8Info>(i) == nullptr || getText(i).view().find(from) == std::string_view::npos) continue;
    static_cast<ConstantUtf8Info&>(*myEntries[i]).setValue(replaceAll(getText(i), from, to));
  }
}

int ConstantPool::append(ConstantArena::Owner entry) {
  const int index = size();
  if (myEntries.push(std::move(entry))->takesTwoSlots()) myEntries.push(nullptr);
  return index;
}

RMap<ConstantPool::TextKey, int>& ConstantPool::textIndex() const {
  if (!myTextIndex) {
    RMap<TextKey, int> built(2 * size());
    for (int i = size() - 1; i > 0; i--) {
      if (const auto* entry = find<ConstantUtf8Info>(i)) built.put({entry->getValue()}, i);
    }
    myTextIndex = std::move(built);
  }
  return *myTextIndex;
}
