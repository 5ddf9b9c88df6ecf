/*
 * Maps a method's names to a lasting id and fills its row on first sight. getByName interns the
 * five texts and looks their ids up; only an unknown key draws an id, gets its flags and is shown
 * to the hook. The map and the id source are shared state that reset must renew together, or old
 * keys would keep ids that are handed out again.
 */
#include "db/RMethod.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "db/DB.h"
#include "db/StringPool.h"
#include "foundation/Immortal.h"
#include "foundation/RMap.h"
#include "platform/JavaGlobals.h"

namespace {

// Five string ids.
struct MethodKey {
  bool operator==(const MethodKey&) const = default;

  int name;
  int parameters;
  int className;
  int returnType;
  int sourceFile;
};

int rmap_hashCode(const MethodKey& key) {
  return mixedHash(key.name, key.parameters, key.className, key.returnType, key.sourceFile);
}

// Each kind of method fills a block of its own, and then takes the next block that neither has.
class MethodIds {
 public:
  // Ordinary methods get 1 to 4095 and init methods 4096 to 8191; whichever kind runs out first
  // goes on at 8192, the start of block 2.
  int next(bool isInitMethod) {
    Block& block = isInitMethod ? myInitBlock : myOrdinaryBlock;
    if (block.used == BLOCK_SIZE) {
      // The last block allowed is 524287, whose final id is exactly INT_MAX.
      R_ASSERT(myNextBlock <= INT_MAX / BLOCK_SIZE);
      block = {myNextBlock++, 0};
    }
    return block.number * BLOCK_SIZE + block.used++;
  }

 private:
  static constexpr int BLOCK_SIZE = 4096;

  struct Block {
    int number;
    int used;
  };

  Block myOrdinaryBlock{0, 1};  // 0 is no method
  Block myInitBlock{1, 0};
  int myNextBlock = 2;
};

RMap<MethodKey, int>& ourMethodKey2MethodIndex = immortal<RMap<MethodKey, int>>(1000);
MethodIds ourMethodIds;

constexpr std::string_view PROBE_CALLBACK_NAMES[] = {"onEnter",  "onEnterImpl",  "onExit",
                                                     "onReturn", "onReturnImpl", "onUncaughtException"};

// The flags add up: a native method named "invoke0" gets at least METHOD_NATIVE and
// METHOD_NEVER_EXCLUDED, 0x1800.
int flagsOf(const RString& className, const RString& name, bool isNative) {
  int flags = isNative ? METHOD_NATIVE : 0;
  if (className == "com.quorvex.runtime.Callback" || name.startsWith(ourNativeMethodPrefix.c_str())) {
    flags |= METHOD_AGENT_CALLBACK;
  }
  // The classes that woven code of other loaders than the boot loader calls in their place are the agent's too.
  if (className.startsWith("java.lang.Mirevantor$")) flags |= METHOD_AGENT_CALLBACK | METHOD_FORWARDER;
  if (std::ranges::count(PROBE_CALLBACK_NAMES, name.view()) != 0) flags |= METHOD_PROBE_CALLBACK;
  if (name.startsWith("invoke") || name.startsWith("dispatch")) flags |= METHOD_NEVER_EXCLUDED;
  return flags;
}

}  // namespace

int RMethod::getByName(const RString& className, const RString& name, const RString& parameters,
                       const RString& returnType, const RString& sourceFile, bool isNative) {
  // All fields are ints, so the compiler would not notice a changed order. isNative is not in the
  // key: a known method keeps the flags of its first call.
  const MethodKey key{StringPool::getStrIDImpl(name), StringPool::getStrIDImpl(parameters),
                      StringPool::getStrIDImpl(className), StringPool::getStrIDImpl(returnType),
                      StringPool::getStrIDImpl(sourceFile)};
  if (const int* known = ourMethodKey2MethodIndex.find(key)) return *known;

  DB& db = requireDB();
  const int id = ourMethodIds.next(name == "<<init>>");
  MethodRecord& row = db.myMethodTable.changeRow(id);
  row.myNameId = key.name;
  row.myParametersId = key.parameters;
  row.myClassNameId = key.className;
  row.myReturnTypeId = key.returnType;
  row.myFifthNameId = key.sourceFile;
  changeFlags(row, flagsOf(className, name, isNative));
  // The names and flags must be in the row by now, as the hook is given the row itself.
  if (ourOnMethodAdded != nullptr) ourOnMethodAdded(&db, &row);

  ourMethodKey2MethodIndex.put(key, id);
  return id;
}

void RMethod::changeFlags(MethodRecord& row, int set, int clear) {
  // Clearing comes first, so a bit in both arguments ends up set: 0x880 with 0x80 cleared and
  // 0x400 set gives 0xC00.
  const int flags = (row.myFlags & ~clear) | set;
  if (flags == row.myFlags) return;
  // Atomic because hasFlag reads the flags without the lock.
  __atomic_store_n(&row.myFlags, flags, __ATOMIC_RELAXED);
  requireDB().myMethodTable.touch(row);
}

void RMethod::reset() {
  ourMethodKey2MethodIndex.clearMap();
  ourMethodIds = {};
}
