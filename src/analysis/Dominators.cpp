/*
 * Runs a dominator computation from file to file. The input is a node count, then for each node
 * from 1 on a reference count with its targets, then the roots; it is read and checked into a
 * Graph, whose table moves on to the chosen algorithm. The answer, one int for each node from 1
 * on, goes to the output. Errors in the records and roots become result codes, while a failed
 * assertion or a failure inside the algorithm leaves by exception.
 */
#include "analysis/Dominators.h"

#include "analysis/DominatorComputerSNCA.h"
#include "analysis/DominatorComputerSNCA_LowMem.h"
#include "foundation/Logger.h"
#include "platform/FileReader.h"
#include "platform/FileUtils.h"
#include "platform/SnapshotWriter.h"

namespace {

struct Graph {
  // Node 0 is the virtual root, so neither a reference nor the list of roots may name it.
  bool hasNode(int node) const { return node >= 1 && node < nodeCount; }

  int nodeCount = 0;
  std::unique_ptr<RefTable> refs;
  RVector<int> roots;
};

DominatorResult failure(DominatorResult code, const RString& text) {
  Logger::message(text);
  return code;
}

// A file that ends among the records is found out later: it has no roots.
DominatorResult readRecords(FileReader& reader, Graph& graph) {
  // Each count fits an int, but their sum over all nodes may not.
  int64_t refTotal = 0;
  for (int node = 1; node < graph.nodeCount && !reader.atEnd(); node++) {
    const int count = reader.readIntLE();
    if (count < 0) return failure(DominatorResult::BadRefCount, concat("bad refCount: ", count));
    graph.refs->createRefs(node, count);
    for (int slot = 0; slot < count; slot++) {
      const int target = reader.readIntLE();
      // The check must come before the target is stored, because the algorithms use targets as
      // indexes into arrays that do not check them.
      if (!graph.hasNode(target)) return failure(DominatorResult::BadTarget, concat("bad target: ", target));
      graph.refs->setRef(node, target, slot);
    }
    refTotal += count;
  }
  Logger::message(concat("refs: ", refTotal));
  return DominatorResult::Ok;
}

DominatorResult readRoots(FileReader& reader, Graph& graph) {
  const int count = reader.readIntLE();
  // A count of zero or less leaves the graph without roots and still answers Ok; it is the
  // computation that then fails.
  for (int i = 0; i < count; i++) {
    const int root = reader.readIntLE();
    if (reader.atEnd() || !graph.hasNode(root)) return failure(DominatorResult::BadRoot, concat("bad root: ", root));
    graph.roots.push(root);
  }
  Logger::message(concat("roots: ", count));
  return DominatorResult::Ok;
}

// Owns the descriptor, so the input is closed on return, before the computation starts. The
// algorithm with files opens it again by its path.
DominatorResult readGraph(FileDescriptor input, Graph& graph) {
  FileReader reader(input.get());
  graph.nodeCount = reader.readIntLE();
  Logger::message(concat("N = ", graph.nodeCount));
  R_ASSERT(graph.nodeCount >= 1);
  graph.refs = std::make_unique<RefTable>("r", graph.nodeCount);
  const DominatorResult result = readRecords(reader, graph);
  return result == DominatorResult::Ok ? readRoots(reader, graph) : result;
}

DominatorResult writeOutput(FileDescriptor output, const BigIntArray64Presized& idom) {
  SnapshotWriter writer(output.get(), ByteOrder::Little);
  // There is no header and no entry for node 0: with a node count of 4, the file holds three ints,
  // 12 bytes.
  for (int node = 1; node < idom.size(); node++) writer.writeInt(idom[node]);
  // Write errors are collected until close(), so success may be reported only after it.
  if (const RString& error = writer.close(output); !error.isEmpty()) {
    Logger::messageWithStats(concat("write error: ", error));
    return DominatorResult::WriteError;
  }
  Logger::messageWithStats("OK");
  return DominatorResult::Ok;
}

}  // namespace

DominatorResult dcImpl(const RString& inputPath, const RString& outputPath, const RString& algorithm,
                       const RString& tmpDir) {
  FileDescriptor input(openFileForRead(inputPath));
  if (!input.isOpen()) {
    return failure(DominatorResult::CannotOpenInput, concat("Failed to open input file: ", inputPath));
  }
  // Opening the output before the input is read lets a bad output path fail early, without the
  // cost of the computation.
  FileDescriptor output(openFileForWrite(outputPath));
  if (!output.isOpen()) {
    return failure(DominatorResult::CannotCreateOutput, concat("Failed to open output file: ", outputPath));
  }

  Logger::messageWithStats(concat("Reading input: ", inputPath));
  Graph graph;
  if (const DominatorResult result = readGraph(std::move(input), graph); result != DominatorResult::Ok) return result;

  Logger::messageWithStats("creating idom...");
  BigIntArray64Presized idom("i", graph.nodeCount);
  if (algorithm == "snca") {
    Logger::messageWithStats("starting DominatorComputerSNCA...");
    // The constructor fills idom, and the object with its work arrays is gone at the end of this
    // block, before the output is written.
    const DominatorComputerSNCA computer(graph.nodeCount, std::move(graph.refs), graph.roots, idom);
  } else if (algorithm == "low_mem") {
    Logger::messageWithStats("starting DominatorComputerSNCA_LowMem (with files)...");
    const DominatorComputerSNCA_LowMem computer(inputPath, graph.nodeCount, std::move(graph.refs), graph.roots, idom,
                                                tmpDir);
  } else {
    return failure(DominatorResult::UnsupportedAlgorithm, concat("error: unsupported algorithm: ", algorithm));
  }

  Logger::messageWithStats(concat("Writing output: ", outputPath));
  return writeOutput(std::move(output), idom);
}
