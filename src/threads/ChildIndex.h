#pragma once

#include "foundation/RMap.h"

// Finds and appends children in a tree whose nodes are linked by "first child" and "next sibling", in constant time.
// The first few children of a parent are found by walking the list, which is all that most parents need; only those
// beyond are indexed. Guarded by whatever guards the tree.
class ChildIndex {
 public:
  struct Sibling {
    int key;
    int next;  // not positive at the end of the list
  };

  // The child with the key. `read(child)` answers a Sibling. If there is none, `append(last)` must link a new child
  // behind `last`, which is 0 for a parent without children, and answer it.
  template <typename Read, typename Append>
  int findOrAppend(int parent, int key, int firstChild, Read read, Append append) {
    int last = 0;
    for (int child = firstChild, walked = 0; walked < WALKED_CHILDREN; walked++) {
      if (child <= 0) return append(last);
      const Sibling sibling = read(child);
      if (sibling.key == key) return child;
      last = child;
      child = sibling.next;
    }

    int& child = myChildren.getOrInsert({parent, key});
    if (child == 0) {
      int& lastIndexed = myLastChildren.getOrInsert(parent);
      child = lastIndexed = append(lastIndexed != 0 ? lastIndexed : last);
    }
    return child;
  }

 private:
  static constexpr int WALKED_CHILDREN = 8;

  struct Edge {
    int parent;
    int key;

    bool operator==(const Edge&) const = default;
    friend int rmap_hashCode(const Edge& edge) { return mixedHash(edge.parent, edge.key); }
  };

  RMap<Edge, int> myChildren;
  RMap<int, int> myLastChildren;
};
