/*
 * Turns the calling thread's stack into a node of a tree held in one growable block, with the same
 * kind of keys as the frame table. Methods, lines and unpacked code points come from the tree's
 * own caches, and a miss goes to the shared tables under ourLock. The walk that is not for tracing
 * records its calls, so that the next one resumes where the stacks part. The search for a catching
 * node reads that record, and a dropped line cache makes it unusable for resuming.
 */
#include "threads/RNodeTree.h"

#include <algorithm>
#include <utility>

#include "db/RMethod.h"
#include "foundation/RLock.h"
#include "platform/JvmtiUtils.h"

namespace {

constexpr int FIRST_CAPACITY = 16384;
constexpr int CAPACITY_STEP = 8192;
constexpr int MAX_CAPACITY = 0x7ffffff;
// Fresh slots are this far apart, which leaves room for siblings next to a first child.
constexpr int FRESH_STRIDE = 3;
constexpr int CACHE_CAPACITY = 1024;

// The cached value; on a miss `compute` runs under ourLock.
template <typename Key, typename Compute>
int getCached(RMap<Key, int>& cache, const Key& key, Compute compute) {
  // Hits take no lock, so it is not ourLock that guards the cache.
  if (const int* known = cache.find(key)) return *known;
  const LockHolder lock(&ourLock);
  const int value = compute();
  cache.put(key, value);
  return value;
}

}  // namespace

RNodeTree::RNodeTree()
    : myNodes(allocateRaw<Node>(FIRST_CAPACITY, Fill::Zero)),
      myCapacity(FIRST_CAPACITY),
      myLineCache(CACHE_CAPACITY),
      myCodePoints(CACHE_CAPACITY),
      myMethods(CACHE_CAPACITY),
      myFrameBuffer(allocateRaw<jvmtiFrameInfo>(MAX_STACK_DEPTH)) {}

const RNodeTree::Node& RNodeTree::checkedNode(int node) const {
  R_ASSERT(node >= 0 && node < myCapacity);
  return myNodes[node];
}

int RNodeTree::getChildNode(int parent, int key) {
  const auto read = [this](int node) { return ChildIndex::Sibling{myNodes[node].key, myNodes[node].nextSibling}; };
  return myChildIndex.findOrAppend(parent, key, checkedNode(parent).firstChild, read,
                                   [&](int lastChild) { return appendChild(parent, key, lastChild); });
}

int RNodeTree::appendChild(int parent, int key, int lastChild) {
  // Key 0 marks a free slot; a node with that key would be handed out a second time.
  R_ASSERT(key != 0);
  int child = 0;
  if (lastChild != 0) {
    const int firstChild = myNodes[parent].firstChild;
    // For a first child in slot 6 the search ends at slot 8, or earlier at the end of the block.
    const int lastNearby = std::min(firstChild + FRESH_STRIDE, myCapacity) - 1;
    for (int slot = std::max(firstChild, lastChild) + 1; slot <= lastNearby; slot++) {
      if (myNodes[slot].key == 0) child = slot;
    }
  }
  // This may move the whole block, so the code around it holds indexes and no references. If it
  // throws, no link has been changed.
  if (child == 0) child = allocateFreeNode();

  myNodes[child].parent = parent;
  myNodes[child].key = key;
  (lastChild == 0 ? myNodes[parent].firstChild : myNodes[lastChild].nextSibling) = child;
  return child;
}

// Fresh slots go first, a stride apart. When they run out, the cursor passes once over the slots
// left between them, and then the block grows. myNextFresh oversteps the old end by less than a
// stride, so one growth brings it back into range.
int RNodeTree::allocateFreeNode() {
  if (myNextFresh >= myCapacity) {
    while (myScanCursor < myCapacity) {
      const int slot = myScanCursor++;
      if (myNodes[slot].key == 0) return slot;
    }
    grow();
  }
  return std::exchange(myNextFresh, myNextFresh + FRESH_STRIDE);
}

void RNodeTree::grow() {
  if (myCapacity > MAX_CAPACITY - CAPACITY_STEP) throw std::bad_alloc();
  const LockHolder lock(&ourLock);
  // A block of this size is grown by remapping its pages, so fixed steps do not copy the tree over and over.
  void* nodes = std::realloc(myNodes.get(), (myCapacity + CAPACITY_STEP) * sizeof(Node));
  if (nodes == nullptr) throw std::bad_alloc();
  // realloc has already disposed of the old block, so the pointer must let go of it; reset() alone
  // would free it again. Had realloc failed, the old block would still be owned and intact.
  static_cast<void>(myNodes.release());
  myNodes.reset(static_cast<Node*>(nodes));
  // realloc leaves the added part uninitialized, while the search for free slots relies on its
  // keys.
  std::fill_n(&myNodes[myCapacity], CAPACITY_STEP, Node());
  myCapacity += CAPACITY_STEP;
}

int RNodeTree::getChildNode(int parent, int method, int callerLine) {
  return getChildNode(parent, getKeyFor(method, callerLine));
}

int RNodeTree::getKeyFor(int method, int callerLine) {
  if (const int key = CodePointStorage::tryPack(method, callerLine); key != 0) return key;
  const int64_t pair = int64_t{callerLine} << 32 | method;
  return getCached(myCodePoints, pair, [&] { return CodePointStorage::getCodePointUnpacked(method, callerLine); });
}

int RNodeTree::tryGetOwnLineChildNode(int node, int line) {
  return node < 1 || line < 1 ? node : getChildNode(node, ownLineNumberMethod, line);
}

int RNodeTree::getVMStartNode() {
  return getPseudoMethodNode(myVMStartNode, RFrameStorage::VM_START_METHOD_NAME);
}

int RNodeTree::getUnknownAllocatorNode() {
  return getPseudoMethodNode(myUnknownAllocatorNode, RFrameStorage::UNKNOWN_ALLOCATOR_METHOD_NAME);
}

int RNodeTree::getPseudoMethodNode(int& cachedNode, const char* methodName) {
  if (cachedNode == -1) {
    // getChildNode can take ourLock again, for an uncached key or to grow, so this counts on the
    // lock being re-entrant.
    const LockHolder lock(&ourLock);
    cachedNode = getChildNode(0, RMethod::getByName("", methodName, "()", "void", "", false), 0);
  }
  return cachedNode;
}

int RNodeTree::getMethodById(JNIEnv* env, jmethodID id) {
  return getCached(myMethods, id, [&] { return RFrameStorage::getMethodById(env, id); });
}

int RNodeTree::getLineNumber(jmethodID id, jlocation location) {
  if (location < 0) return 0;
  // A miss here goes on to the line cache of RFrameStorage, which expires on its own schedule.
  return getCached(myLineCache.lines, {id, location}, [&] { return RFrameStorage::getLineNumber(id, location); });
}

// Valid until the next call.
OutermostFirst RNodeTree::readStack() {
  // The recorded walk holds lines from the dropped cache, so none of it may be reused.
  if (myLineCache.dropIfExpired()) myReusedDepth = 0;
  jint depth = 0;
  if (!TRY_JVMTI(getOwnStackTrace(MAX_STACK_DEPTH, myFrameBuffer.get(), &depth))) depth = 0;
  myLastDepth = depth;
  return {myFrameBuffer.get(), depth};
}

// After a walk of A, B, C, the stack A, B, D reuses two entries and looks up D alone. A call at a
// new location counts as changed even in the same method, because its line is part of its callee's
// key.
int RNodeTree::fillCurrentNodeJVMTI_notForTracing_noOwnLine(JNIEnv* env, int* topLine) {
  int node = 0;
  int line = 0;
  int depth = 0;
  ForwardedFrames forwarded;
  for (const jvmtiFrameInfo& call : readStack()) {
    if (depth < myReusedDepth) {
      if (const WalkedCall& walked = myLastWalk[depth];
          walked.method == call.method && walked.location == call.location) {
        node = walked.node;
        line = walked.line;
        // Restores the state after this call, so that the first call that differs is judged as in
        // a full walk.
        forwarded.setSkipping(walked.isForwarded);
        depth++;
        continue;
      }
      // From here on entries are overwritten. With the depth lowered first, an exception on the
      // way leaves just the valid ones for reuse.
      myReusedDepth = depth;
    }
    const int method = getMethodById(env, call.method);
    if (!forwarded.skips(method) && !methodHasFlag(method, METHOD_AGENT_CALLBACK)) {
      node = getChildNode(node, method, line);
      line = getLineNumber(call.method, call.location);
    }
    if (depth == myLastWalk.size()) myLastWalk.push({});
    // Skipped calls are recorded too, with the node and line of their nearest kept caller, which
    // keeps the index equal to the stack depth.
    myLastWalk[depth++] = {call.method, call.location, node, line, forwarded.isSkipping()};
  }
  myLastWalk.resize(depth);
  myReusedDepth = depth;
  if (topLine != nullptr) *topLine = line;
  return node;
}

int RNodeTree::findCatchingNode(jmethodID catchMethod) const {
  // A deeper stack was not seen to its end.
  if (catchMethod == nullptr || myLastDepth >= MAX_STACK_DEPTH || myLastDepth != myLastWalk.size()) return 0;
  int found = -1;
  for (int depth = 0; depth < myLastWalk.size(); depth++) {
    if (myLastWalk[depth].method != catchMethod) continue;
    // Which of them catches, only the exception tables tell.
    if (found >= 0) return 0;
    found = depth;
  }
  if (found < 0) return 0;
  // If the calls have the nodes 4, 7, 7, a catch in the second gives 7 and one in the third gives
  // 0.
  const int node = myLastWalk[found].node;
  // An agent callback has no node of its own.
  return node != (found == 0 ? 0 : myLastWalk[found - 1].node) ? node : 0;
}

void RNodeTree::foreseeCatch(const ForeseenCatch& catching) {
  myForeseenCatch = catching;
}

int RNodeTree::takeForeseenCatch(jmethodID method, jlocation location, int thrown) {
  // Taken out before the checks, so a forecast serves at most once, even if it does not match.
  const ForeseenCatch foreseen = std::exchange(myForeseenCatch, {});
  if (foreseen.node < 1 || foreseen.method != method || foreseen.location != location || foreseen.thrown != thrown) {
    return 0;
  }
  // The lines that the walk at the throw knew are out of date.
  if (myLineCache.dropIfExpired()) {
    // The cache reports a drop once. The next readStack() would not hear of this one and would
    // reuse outdated lines.
    myReusedDepth = 0;
    return 0;
  }
  return tryGetOwnLineChildNode(foreseen.node, getLineNumber(method, location));
}

int RNodeTree::fillCurrentNodeJVMTI_notForTracing_withOwnLine(JNIEnv* env) {
  int topLine = 0;
  const int node = fillCurrentNodeJVMTI_notForTracing_noOwnLine(env, &topLine);
  return tryGetOwnLineChildNode(node, topLine);
}

int RNodeTree::fillCurrentNodeJVMTI_forTracing(JNIEnv* env, bool withLines) {
  int node = 0;
  int line = 0;
  ForwardedFrames forwarded;
  for (const jvmtiFrameInfo& call : readStack()) {
    const int method = getMethodById(env, call.method);
    if (forwarded.skips(method) || !methodHasFlag(method, METHOD_INSTRUMENTED) ||
        methodHasFlag(method, METHOD_AGENT_CALLBACK | METHOD_EXCLUDED_BY_ADAPTIVE_TRACING)) {
      line = 0;
      continue;
    }
    node = getChildNode(node, method, line);
    if (withLines) line = getLineNumber(call.method, call.location);
  }
  return node;
}

// Answers 0 if the stack is empty or cannot be read.
int RNodeTree::getTopMethodIndex(JNIEnv* env) {
  jvmtiFrameInfo top{};
  jint depth = 0;
  if (getOwnStackTrace(1, &top, &depth) != JVMTI_ERROR_NONE || depth < 1) return 0;
  return getMethodById(env, top.method);
}

int RNodeTree::getProbedMethodIndex(JNIEnv* env) {
  // The native, the probe's callback, the forwarder that a class of another loader than the boot loader calls in its
  // place, and the probed method.
  constexpr int DEPTH = 4;
  jvmtiFrameInfo calls[DEPTH]{};
  jint depth = 0;
  if (getOwnStackTrace(DEPTH, calls, &depth) != JVMTI_ERROR_NONE) return 0;
  // Past the end of the stack this gives 0, which is then the result. With all four calls present,
  // the steps below go from 0 to 3; without a forwarder they end at 2.
  const auto methodAt = [&](int call) { return call < depth ? getMethodById(env, calls[call].method) : 0; };
  int call = 0;
  if (methodHasFlag(methodAt(call), METHOD_AGENT_CALLBACK)) call++;
  if (!methodHasFlag(methodAt(call), METHOD_PROBE_CALLBACK)) return 0;
  call++;
  if (methodHasFlag(methodAt(call), METHOD_AGENT_CALLBACK)) call++;
  return methodAt(call);
}
