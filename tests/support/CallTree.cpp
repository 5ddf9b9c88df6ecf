#include <algorithm>
#include <functional>
#include <ostream>
#include <set>

#include "support/Snapshot.h"

namespace {

// The callee that stands for the line which its caller was running.
constexpr std::string_view OWN_LINE = "<<own>>";

CallTree& calleeOf(CallTree& caller, const std::string& method) {
  const auto found = std::ranges::find(caller.callees, method, &CallTree::method);
  if (found != caller.callees.end()) return *found;
  caller.callees.emplace_back().method = method;
  return caller.callees.back();
}

// Walks the frame tree once, so a deep stack costs its depth and not the square of it.
class CallTreeBuilder {
 public:
  CallTreeBuilder(const TableImage& image, std::string_view thread) : myImage(image) {
    std::set<int32_t> slots;
    for (const auto& [index, row] : image.threads) {
      if (thread.empty() || image.text(row.nameId) == thread) slots.insert(row.tfiSlot);
    }
    for (const auto& [index, row] : image.cpuProfiling) {
      const ThreadFrameRow& pair = image.threadFrames.at(index);
      if (slots.contains(pair.tfiSlot)) charge(pair.frame, row);
    }
  }

  CallTree build() const {
    CallTree root;
    addCallees(root, 0);
    for (const CallTree& callee : root.callees) root.timeNs += callee.timeNs;
    return root;
  }

 private:
  void charge(int32_t frame, const CpuProfilingRow& row) {
    CpuProfilingRow& sum = mySums[frame];
    sum.timeNs += row.timeNs;
    sum.invocationCount += row.invocationCount;
    while (frame > 0) {
      const int32_t parent = myImage.frames.at(frame).parent;
      if (!myChildren[parent].insert(frame).second) break;
      frame = parent;
    }
  }

  void addCallees(CallTree& caller, int32_t callerFrame) const {
    const auto children = myChildren.find(callerFrame);
    if (children == myChildren.end()) return;
    for (const int32_t frame : children->second) {
      if (CallTree* callee = addCall(caller, frame)) addCallees(*callee, frame);
    }
  }

  // Null if the frame is no call but a line of the caller.
  CallTree* addCall(CallTree& caller, int32_t frame) const {
    const TableImage::CodePoint call = myImage.codePoint(myImage.frames.at(frame).codePoint);
    CallTree* callee = call.method.name != OWN_LINE ? &calleeOf(caller, call.method.qualifiedName()) : nullptr;
    const auto sum = mySums.find(frame);
    if (sum == mySums.end()) return callee;

    if (call.line != 0) caller.timeNsByLine[call.line] += sum->second.timeNs;
    if (callee != nullptr) {
      callee->timeNs += sum->second.timeNs;
      callee->invocationCount += sum->second.invocationCount;
    }
    return callee;
  }

  const TableImage& myImage;
  std::map<int32_t, CpuProfilingRow> mySums;        // by frame
  std::map<int32_t, std::set<int32_t>> myChildren;  // of each frame, those on the way to a sum
};

void sortByTime(CallTree& tree) {
  std::ranges::stable_sort(tree.callees, std::greater(), &CallTree::timeNs);
  std::ranges::for_each(tree.callees, sortByTime);
}

void print(std::ostream& out, const CallTree& tree, size_t depth) {
  for (const CallTree& callee : tree.callees) {
    out << '\n' << std::string(2 * depth, ' ') << callee.method << ' ' << callee.timeNs / 1'000'000 << " ms";
    if (callee.invocationCount != 0) out << ", " << callee.invocationCount << " calls";
    print(out, callee, depth + 1);
  }
}

void sumByMethod(const CallTree& tree, std::set<std::string>& callers, std::map<std::string, MethodProfile>& sums) {
  for (const CallTree& node : tree.callees) {
    const bool isOutermost = callers.insert(node.method).second;
    MethodProfile& sum = sums[node.method];
    sum.method = node.method;
    sum.timeNs += isOutermost ? node.timeNs : 0;
    sum.ownTimeNs += node.ownTimeNs();
    sum.invocationCount += node.invocationCount;
    sumByMethod(node, callers, sums);
    if (isOutermost) callers.erase(node.method);
  }
}

}  // namespace

// Never negative: a callee may be measured in wall time while its caller is measured in CPU time.
int64_t CallTree::ownTimeNs() const {
  int64_t rest = timeNs;
  for (const CallTree& node : callees) rest -= node.timeNs;
  return std::max<int64_t>(rest, 0);
}

const CallTree* CallTree::callee(std::string_view name) const {
  const auto found = std::ranges::find(callees, name, &CallTree::method);
  return found != callees.end() ? &*found : nullptr;
}

const CallTree* CallTree::find(std::string_view name) const {
  const CallTree* best = nullptr;
  for (const CallTree& node : callees) {
    const CallTree* found = node.method == name ? &node : node.find(name);
    if (found != nullptr && (best == nullptr || found->timeNs > best->timeNs)) best = found;
  }
  return best;
}

std::ostream& operator<<(std::ostream& out, const CallTree& tree) {
  print(out, tree, 0);
  return out;
}

CallTree Snapshot::callTree(std::string_view thread) const {
  CallTree root = CallTreeBuilder(*this, thread).build();
  sortByTime(root);
  return root;
}

std::vector<MethodProfile> Snapshot::hottestMethods(std::string_view thread) const {
  std::set<std::string> callers;
  std::map<std::string, MethodProfile> sums;
  sumByMethod(callTree(thread), callers, sums);

  std::vector<MethodProfile> profiles;
  for (auto& [name, sum] : sums) profiles.push_back(std::move(sum));
  std::ranges::stable_sort(profiles, std::greater(), &MethodProfile::ownTimeNs);
  return profiles;
}

MethodProfile Snapshot::profileOf(std::string_view method, std::string_view thread) const {
  const auto profiles = hottestMethods(thread);
  const auto found = std::ranges::find(profiles, method, &MethodProfile::method);
  return found != profiles.end() ? *found : MethodProfile{std::string(method)};
}
