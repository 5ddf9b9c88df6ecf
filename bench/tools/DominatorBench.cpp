// usage: DominatorBench heap|list <nodes> <input file>              writes a graph
//        DominatorBench snca|low_mem|boost <input file> <output file>  computes its dominators

#include <sys/resource.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dominator_tree.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "analysis/Dominators.h"

namespace {

using Ints = std::vector<int>;

struct Graph {
  std::vector<Ints> targets;  // of each node
  Ints roots;
};

void writeInts(const std::string& path, const Ints& values) {
  std::ofstream(path).write(reinterpret_cast<const char*>(values.data()), 4 * std::ssize(values));
}

void writeGraph(const std::string& path, const Graph& graph) {
  Ints file{static_cast<int>(graph.targets.size())};
  const auto addList = [&](const Ints& list) {
    file.push_back(static_cast<int>(list.size()));
    file.insert(file.end(), list.begin(), list.end());
  };
  std::for_each(graph.targets.begin() + 1, graph.targets.end(), addList);
  addList(graph.roots);
  writeInts(path, file);
}

// Three references for each object: one from its owner, which is mostly a neighbour; one to its class, of which there
// are few; and one to some other object, near or anywhere.
Graph heapLike(int nodeCount) {
  constexpr int ROOTS = 1000;
  constexpr int CLASSES = 5000;
  constexpr int NEAR = 1000;
  std::mt19937 random(1);
  const auto upTo = [&](int max) { return static_cast<int>(random() % max) + 1; };
  const auto before = [&](int node, int farPercent) {
    return node - upTo(upTo(100) <= farPercent ? node - 1 : std::min(node - 1, NEAR));
  };

  Graph graph{std::vector<Ints>(nodeCount), Ints(ROOTS)};
  std::iota(graph.roots.begin(), graph.roots.end(), 1);
  for (int node = ROOTS + 1; node < nodeCount; node++) {
    graph.targets[before(node, 20)].push_back(node);
    graph.targets[node].push_back(ROOTS + upTo(CLASSES));
    graph.targets[node].push_back(upTo(2) == 1 ? upTo(nodeCount - 1) : before(node, 0));
  }
  return graph;
}

// A root with a linked list, and with an array that also holds the list's values.
Graph listAndArray(int nodeCount) {
  constexpr int ROOT = 1;
  constexpr int ARRAY = 2;
  Graph graph{std::vector<Ints>(nodeCount), {ROOT}};
  graph.targets[ROOT] = {ARRAY + 1, ARRAY};
  for (int entry = ARRAY + 1; entry + 1 < nodeCount; entry += 2) {
    graph.targets[entry].push_back(entry + 1);
    if (entry + 2 < nodeCount) graph.targets[entry].push_back(entry + 2);
    graph.targets[ARRAY].push_back(entry + 1);
  }
  return graph;
}

void runBoost(const std::string& inputPath, const std::string& outputPath) {
  // Its path compression recurses.
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_STACK, &unlimited);

  std::ifstream input(inputPath);
  const auto next = [&] {
    int value = 0;
    input.read(reinterpret_cast<char*>(&value), sizeof value);
    return value;
  };
  const int nodeCount = next();
  boost::adjacency_list<boost::vecS, boost::vecS, boost::bidirectionalS> graph(nodeCount);
  for (int node = 1; node <= nodeCount; node++) {
    // The last list holds the roots, which are the targets of node 0.
    for (int count = next(); count > 0; count--) add_edge(node % nodeCount, next(), graph);
  }

  std::vector<size_t> dominators(nodeCount, decltype(graph)::null_vertex());
  const auto start = std::chrono::steady_clock::now();
  boost::lengauer_tarjan_dominator_tree(
      graph, 0, boost::make_iterator_property_map(dominators.begin(), get(boost::vertex_index, graph)));
  // Without the building of its graph.
  std::cout << "algorithm_seconds " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
            << '\n';
  writeInts(outputPath, Ints(dominators.begin() + 1, dominators.end()));
}

long peakBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string word; status >> word && word != "VmHWM:";) {
  }
  long kilobytes = 0;
  status >> kilobytes;
  return kilobytes * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string command = argv[1];
  if (command == "heap" || command == "list") {
    writeGraph(argv[3], (command == "heap" ? heapLike : listAndArray)(std::stoi(argv[2])));
    return 0;
  }

  const long bytesBefore = peakBytes();
  const auto start = std::chrono::steady_clock::now();
  if (command == "boost") {
    runBoost(argv[2], argv[3]);
  } else if (dcImpl(argv[2], argv[3], argv[1], ".") != DominatorResult::Ok) {
    return 1;
  }
  std::cout << "seconds " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << '\n'
            << "bytes " << peakBytes() - bytesBefore << '\n';
}
