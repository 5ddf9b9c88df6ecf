/*
 * Grows the tree of call stacks in the frame table and walks it from a frame up to the root. A
 * child is sought by parent and key, and a row is added when the search finds none, so equal
 * stacks end in the same frame. The pseudo frames hang directly under the root and are remembered
 * once made.
 */
#include "threads/RFrameStorage.h"

#include "db/RMethod.h"
#include "db/StringPool.h"
#include "foundation/Immortal.h"
#include "threads/ChildIndex.h"

int RFrameStorage::ourVMStartFrame = -1;
int RFrameStorage::ourUnknownAllocatorFrame = -1;

namespace {

ChildIndex& ourChildIndex = immortal<ChildIndex>();

// lastChild is 0 if the parent has no child yet; 0 is free for that because the root is nobody's
// child. The row is added before a link points to it, so if adding throws, the tree is unchanged.
[[gnu::noinline]] int createFrameRow(int parent, int key, int lastChild) {
  const int frame = ourFrameTable->addRow({.myParent = parent, .myKey = key});
  FrameRecord& parentRow = ourFrameTable->changeRow(parent);
  (lastChild == 0 ? parentRow.myFirstChild : ourFrameTable->changeRow(lastChild).myNextSibling) = frame;
  return frame;
}

int getPseudoFrame(int& cachedFrame, const char* methodName) {
  if (cachedFrame == -1)
    cachedFrame = RFrameStorage::getChild(0, RMethod::getByName("", methodName, "()", "", "", false));
  return cachedFrame;
}

const char* textOr(int stringId, const char* fallback) {
  const char* text = StringPool::getText(stringId);
  return text != nullptr ? text : fallback;
}

RString getMethodText(int method) {
  const MethodRecord& row = *requireDB().myMethodTable.getRecordPtr(method, true);
  return concat(textOr(row.myClassNameId, "<no class>"), '.', textOr(row.myNameId, "<no name>"),
                textOr(row.myParametersId, "<no params>"));
}

}  // namespace

int RFrameStorage::getChild(int parent, int key) {
  const auto read = [](int frame) {
    const FrameRecord& row = getRow(frame);
    return ChildIndex::Sibling{row.myKey, row.myNextSibling};
  };
  return ourChildIndex.findOrAppend(parent, key, getRow(parent).myFirstChild, read,
                                    [&](int lastChild) { return createFrameRow(parent, key, lastChild); });
}

// For the stack a, b, a the top frame is recursive, for a, b it is not. The walk stops before the
// root, whose method 0 is no caller.
bool RFrameStorage::isRecursive(int frame) {
  if (frame < 1) return false;
  const int method = getMethod(frame);
  for (int caller = getParent(frame); caller >= 1; caller = getParent(caller)) {
    if (getMethod(caller) == method) return true;
  }
  return false;
}

int RFrameStorage::getVMStartFrame() {
  return getPseudoFrame(ourVMStartFrame, VM_START_METHOD_NAME);
}

int RFrameStorage::getUnknownAllocatorFrame() {
  return getPseudoFrame(ourUnknownAllocatorFrame, UNKNOWN_ALLOCATOR_METHOD_NAME);
}

RString RFrameStorage::getMethodDescription(int method) {
  return concat("method #", method, ": ", getMethodText(method));
}

RString RFrameStorage::getMethodDescriptionByFrame(int frame) {
  requireDB();
  return getMethodDescription(getMethod(frame));
}

// Lists the innermost call first. A frame that ends in an executing line starts with an entry for
// ownLineNumberMethod; frame 0 gives the heading alone.
RString RFrameStorage::getStackTraceByFrame(int frame) {
  requireDB();
  RString text = concat("stack for frame ", frame, ":\n");
  for (; frame >= 1; frame = getParent(frame)) {
    const int method = getMethod(frame);
    text.appendAll(" #", method, ' ', getMethodText(method), '\n');
  }
  text.appendChar('\n');
  return text;
}
