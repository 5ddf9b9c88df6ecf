#include "analysis/DepthToGcRoot.h"

#include "foundation/Logger.h"

namespace {

constexpr int UNREACHED = 0;
constexpr int PARENT_OF_ROOTS = -1;

// The objects of one depth. Chunked, so that a wide level is never copied as it grows.
struct Front {
  void append(int object) { objects.set(size++, object); }

  BigIntArray64 objects;
  int size = 0;
};

}  // namespace

void calculateDepthToGcRoot(ObjectStorage& storage, std::span<const int> roots) {
  BigIntArray64Presized parents("parents", storage.count());
  Front current;
  Front next;
  const auto reach = [&](Front& front, int object, int parent, int depth) {
    front.append(object);
    parents[object] = parent;
    storage.setDepth(object, depth);
  };

  for (const int root : roots) reach(current, storage.checked(root), PARENT_OF_ROOTS, 0);

  int maxFrontSize = 0;
  for (int depth = 1;; depth++) {
    for (int i = current.size - 1; i >= 0; i--) {
      const int object = current.objects.get(i);
      if (object == 0) continue;  // no object, and as a parent it would read as UNREACHED
      storage.references().forEachRef(object, [&](int target, int) {
        if (parents[target] == UNREACHED) reach(next, target, object, depth);
      });
    }
    if (next.size == 0) break;
    maxFrontSize = std::max({maxFrontSize, current.size, next.size});
    std::swap(current, next);
    next.size = 0;
  }
  Logger::messageWithStats(concat("depth_to_gc_roots: maxFrontSize: ", maxFrontSize));
}
