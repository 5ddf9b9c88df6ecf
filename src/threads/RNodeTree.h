#pragma once

#include <jvmti.h>

#include <cstdint>

#include "foundation/RMap.h"
#include "foundation/RawMemory.h"
#include "threads/ChildIndex.h"
#include "threads/LineCache.h"
#include "threads/OutermostFirst.h"
#include "threads/RFrameStorage.h"

// The call tree of one thread: a private counterpart of the frame tree, with the same keys, in which the thread can
// name its current stack without a lock. The replay turns nodes into frames. Node 0 is the root and means "no stack".
//
// Only the owner of the ThreadInfo calls these, except getParent and getKey. They take ourLock for whatever the tree
// has not seen before, so no leaf lock may be held.
class RNodeTree {
 public:
  // Of a deeper stack only the top is seen.
  static constexpr int MAX_STACK_DEPTH = 1024;

  RNodeTree();

  // For any thread that holds ourLock, about a node that the owner has published.
  int getParent(int node) const { return checkedNode(node).parent; }
  int getKey(int node) const { return checkedNode(node).key; }

  // The child is made if it is missing. The key is not 0.
  int getChildNode(int parent, int key);
  int getChildNode(int parent, int method, int callerLine);
  // The child for the line being executed; the node itself if it is the root or the line is unknown.
  int tryGetOwnLineChildNode(int node, int line);

  // Where objects without a real stack are charged.
  int getVMStartNode();
  int getUnknownAllocatorNode();

  // The calling thread's stack without the agent's callbacks; 0 if it is empty, or the JVM is exiting.
  // `topLine`, unless null, receives the line being executed.
  int fillCurrentNodeJVMTI_notForTracing_noOwnLine(JNIEnv* env, int* topLine);
  int fillCurrentNodeJVMTI_notForTracing_withOwnLine(JNIEnv* env);
  // The same with only the methods that report their exits.
  int fillCurrentNodeJVMTI_forTracing(JNIEnv* env, bool withLines);

  // 0 if there is none.
  int getTopMethodIndex(JNIEnv* env);
  // From a native that a probe's callback calls: the method into which that callback is woven. 0 if the stack does not
  // show one.
  int getProbedMethodIndex(JNIEnv* env);

 private:
  struct Node {
    int32_t parent;
    int32_t key;         // 0 in an unused slot
    int32_t firstChild;  // 0 if none
    int32_t nextSibling;
  };

  const Node& checkedNode(int node) const;
  int appendChild(int parent, int key, int lastChild);
  int allocateFreeNode();
  void grow();
  int getPseudoMethodNode(int& cachedNode, const char* methodName);
  int getKeyFor(int method, int callerLine);
  OutermostFirst readStack();

  // As in RFrameStorage.
  int getMethodById(JNIEnv* env, jmethodID id);
  int getLineNumber(jmethodID id, jlocation location);

  // Replaced only under ourLock, so that a replay never reads a freed array.
  RawArray<Node> myNodes;
  int myCapacity;
  int myNextFresh = 1;
  int myScanCursor = 1;
  ChildIndex myChildIndex;

  LineCache myLineCache;
  RMap<int64_t, int> myCodePoints;
  RMap<jmethodID, int> myMethods;
  RawArray<jvmtiFrameInfo> myFrameBuffer;

  int myVMStartNode = -1;
  int myUnknownAllocatorNode = -1;
};
