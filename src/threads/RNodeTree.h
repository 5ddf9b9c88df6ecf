#pragma once

#include <jvmti.h>

#include <cstdint>

#include "foundation/RMap.h"
#include "foundation/RVector.h"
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

  // A catch that was foreseen at a throw, with the frame that makes it. `thrown` tells the thrown object.
  struct ForeseenCatch {
    jmethodID method = nullptr;
    jlocation location = 0;
    int node = 0;
    int thrown = 0;
  };

  // Right after the stack of a throw was named, for the method that the JVM expects to catch: the node of its frame,
  // if the method occurs once on the stack; else 0.
  int findCatchingNode(jmethodID catchMethod) const;
  // Replaces what was foreseen; an empty one forgets it.
  void foreseeCatch(const ForeseenCatch& catching);
  // At a catch in `method` at `location` of the object `thrown`: the node that a walk of the stack would name, if this
  // is the catch that was foreseen; else 0. Forgets what was foreseen.
  int takeForeseenCatch(jmethodID method, jlocation location, int thrown);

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

  // A call of the last stack that was named, and what the walk knew after it.
  struct WalkedCall {
    jmethodID method;
    jlocation location;
    int node;
    int line;
    bool isForwarded;  // whether the frames after it are those of a forwarder's method handle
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
  // The last walk, outermost first. Stacks of one thread mostly share their outer calls, which so need no lookups;
  // the first `myReusedDepth` calls may stand for those of the next walk. Even a line that is not known, and so asked
  // again, keeps its answer until a redefinition, and the walk goes with the lines then.
  RVector<WalkedCall> myLastWalk;
  int myReusedDepth = 0;
  int myLastDepth = 0;
  ForeseenCatch myForeseenCatch;

  int myVMStartNode = -1;
  int myUnknownAllocatorNode = -1;
};
