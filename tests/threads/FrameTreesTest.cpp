#include <random>

#include "support/ThreadFixture.h"

namespace {

using FrameTrees = ThreadFixture;

// The children of a frame, by the links that readers of the table follow.
std::vector<int> childrenOf(int frame) {
  std::vector<int> children;
  for (int child = RFrameStorage::getRow(frame).myFirstChild; child != FrameRecord::NONE;) {
    children.push_back(child);
    child = RFrameStorage::getRow(child).myNextSibling;
  }
  return children;
}

// Enough nodes for the node array to be filled up and grown, under a few wide parents and many narrow ones.
TEST_F(FrameTrees, NodesAndFramesAgreeWithAMapOfPaths) {
  struct Path {
    int node;
    int frame;
    std::vector<int> childFrames;
  };
  ThreadInfo& thread = startThread();
  const int methods[] = {method("a"), method("b"), method("c")};
  std::vector<Path> paths = {{nodeOf(thread, {"root"}), frameOf({"root"}), {}}};
  std::map<std::tuple<size_t, int, int>, size_t> edges;
  std::set<int> nodes = {paths[0].node};

  std::mt19937 random(1);
  for (int step = 0; step < 50'000; step++) {
    const bool wide = step % 2 == 0;
    const size_t parent = random() % (wide ? std::min<size_t>(paths.size(), 5) : paths.size());
    const int callee = methods[random() % 3];
    const int line = static_cast<int>(random() % (wide ? 3000 : 2));  // none, packed and stored
    const int node = thread.nodeTree().getChildNode(paths[parent].node, callee, line);
    const int frame = RFrameStorage::getChild(paths[parent].frame, callee, line);

    const auto [edge, isNew] = edges.try_emplace({parent, callee, line}, paths.size());
    ASSERT_EQ(nodes.insert(node).second, isNew);
    if (isNew) {
      paths[parent].childFrames.push_back(frame);
      paths.push_back({node, frame, {}});
    }
    ASSERT_EQ(node, paths[edge->second].node);
    ASSERT_EQ(frame, paths[edge->second].frame);
    ASSERT_EQ(RFrameStorage::getMethod(frame), callee);
  }

  ASSERT_GT(paths.size(), 30'000u);
  std::shuffle(paths.begin(), paths.end(), random);
  for (const Path& path : paths) {
    ASSERT_EQ(thread.getFrameFromNode(path.node), path.frame);
    ASSERT_EQ(childrenOf(path.frame), path.childFrames);
  }
  EXPECT_LT(*nodes.rbegin(), static_cast<int>(nodes.size()) + 3 * 8192);  // the gaps are filled before it grows
}

TEST_F(FrameTrees, ANewFrameStampsTheRowsWhoseLinksChange) {
  const int parent = frameOf({"main"});
  const int first = frameOf({"main", "first"});
  const int second = frameOf({"main", "second"});
  ourDB->advanceModificationStamp();
  const auto isStamped = [](int frame) { return RFrameStorage::getRow(frame).myStamp == ourDB->modificationStamp(); };

  frameOf({"main", "second"});
  EXPECT_FALSE(isStamped(parent) || isStamped(second));

  const int third = frameOf({"main", "third"});
  EXPECT_TRUE(isStamped(parent) && isStamped(second) && isStamped(third));
  EXPECT_FALSE(isStamped(first));
}

TEST_F(FrameTrees, FramesDescribeThemselves) {
  const int frame = RFrameStorage::getChild(frameOf({"main"}), method("work"), 12);
  EXPECT_STREQ(RFrameStorage::getMethodDescriptionByFrame(frame).c_str(),
               concat("method #", method("work"), ": ", myClassName, ".work()").c_str());
  EXPECT_STREQ(RFrameStorage::getMethodDescription(0).c_str(), "method #0: <no class>.<no name><no params>");
  EXPECT_STREQ(RFrameStorage::getStackTraceByFrame(frame).c_str(),
               concat("stack for frame ", frame, ":\n #", method("work"), ' ', myClassName, ".work()\n #",
                      method("main"), ' ', myClassName, ".main()\n\n")
                   .c_str());
  EXPECT_STREQ(RFrameStorage::getStackTraceByFrame(0).c_str(), "stack for frame 0:\n\n");

  EXPECT_FALSE(RFrameStorage::isRecursive(frame));
  EXPECT_TRUE(RFrameStorage::isRecursive(RFrameStorage::getChild(frame, method("main"), 3)));
}

TEST_F(FrameTrees, PseudoMethodsStandInForLinesAndMissingStacks) {
  ThreadInfo& thread = startThread();
  RNodeTree& tree = thread.nodeTree();
  const int node = nodeOf(thread, {"main"});
  const auto describe = [](int frame) { return std::string(RFrameStorage::getMethodDescriptionByFrame(frame)); };

  EXPECT_EQ(tree.tryGetOwnLineChildNode(0, 10), 0);
  EXPECT_EQ(tree.tryGetOwnLineChildNode(node, 0), node);
  EXPECT_EQ(thread.getFrameFromNode(tree.tryGetOwnLineChildNode(node, 10)),
            RFrameStorage::getChild(frameOf({"main"}), ownLineNumberMethod, 10));

  for (const int frame : {thread.getFrameFromNode(tree.getVMStartNode()), RFrameStorage::getVMStartFrame()}) {
    EXPECT_THAT(describe(frame), testing::EndsWith(": .<Objects allocated during JVM startup>()"));
  }
  for (const int frame :
       {thread.getFrameFromNode(tree.getUnknownAllocatorNode()), RFrameStorage::getUnknownAllocatorFrame()}) {
    EXPECT_THAT(describe(frame), testing::EndsWith(": .<Stack trace could not be retrieved>()"));
  }
}

TEST(LambdaClassNames, LoseOnlyTheirNumericSuffix) {
  const std::pair<const char*, const char*> cut[] = {
      {"a.B$$Lambda$5.1234", "a.B$$Lambda$5"},
      {"a.B$$Lambda$5.0x0000000800c0a000", "a.B$$Lambda$5"},
      {"a.B$$Lambda.0x00007f3c9c000a00", "a.B$$Lambda"},
  };
  for (const auto& [name, expected] : cut) EXPECT_STREQ(withoutLambdaSuffix(name).c_str(), expected);

  for (const char* name :
       {"a.B$$Lambda$5.12x4", "a.B$$Lambda$5.", "a.B$$Lambda.0x", "a.B$$Lambda$5", "B$$Lambda", "a.B.1234"}) {
    EXPECT_STREQ(withoutLambdaSuffix(name).c_str(), name);
  }
}

}  // namespace
