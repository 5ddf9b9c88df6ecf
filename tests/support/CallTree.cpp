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

void add(CallTree& root, const TableImage::CpuEntry& entry) {
  const auto& calls = entry.stack.calls;
  if (calls.empty()) return;

  CallTree* caller = &root;
  for (size_t i = 0; i + 1 < calls.size(); i++) caller = &calleeOf(*caller, calls[i].method.qualifiedName());
  if (calls.back().line != 0) caller->timeNsByLine[calls.back().line] += entry.timeNs;
  if (calls.back().method.name == OWN_LINE) return;

  CallTree& node = calleeOf(*caller, calls.back().method.qualifiedName());
  node.timeNs += entry.timeNs;
  node.invocationCount += entry.invocationCount;
  if (caller == &root) root.timeNs += entry.timeNs;
}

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
  CallTree root;
  for (const CpuEntry& entry : cpuEntries()) {
    if (thread.empty() || entry.thread == thread) add(root, entry);
  }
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
