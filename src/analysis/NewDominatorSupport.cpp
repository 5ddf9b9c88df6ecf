/*
 * Translates between the object storage and the files of the dominator computation. Going out, the
 * included objects get compact numbers without gaps, and their references and the roots are
 * written in those numbers. Coming back, the same numbering is rebuilt from the same set of
 * objects, and the dominator read for each number is stored at its object. No mapping is kept
 * between the two calls, so the storage's count and the included set must not change in between.
 */
#include "analysis/NewDominatorSupport.h"

#include "foundation/Logger.h"
#include "foundation/RSet.h"
#include "platform/FileReader.h"
#include "platform/FileUtils.h"
#include "platform/SnapshotWriter.h"

namespace {

constexpr const char* CREATE_INPUT = "NewDominatorSupport::createInput: ";
constexpr const char* READ = "NewDominatorSupport::read: ";

// Calls visit(object, compact number) for each included object, and answers the number of nodes.
template <typename Visit>
int numberIncludedObjects(const ObjectStorage& storage, ConstBitSpan included, Visit visit) {
  R_ASSERT(included.holds(storage.count()));
  // Number 0 is kept for the virtual root. If objects 2 and 5 are included, they become 1 and 2,
  // and the answer is 3.
  int next = 1;
  for (int object = 1; object < storage.count(); object++) {
    if (included.contains(object)) visit(object, next++);
  }
  return next;
}

// Writes the node records: each target once, and no root, since nothing but the virtual root dominates those.
class NodeRecordWriter {
 public:
  NodeRecordWriter(const RefTable& references, const RPresizedVector<int>& o2c, std::span<const int> roots,
                   AbstractWriter& writer)
      : myReferences(references), myO2c(o2c), myRootWords(BitSpan::wordsFor(o2c.size())), myWriter(writer) {
    for (const int root : roots) {
      // A root outside the storage is fatal here, before it is used as a bit position.
      rvectorCheckIndex("p_vector::[]", root, o2c.size());
      myRoots.add(root);
    }
  }

  void write(int object) {
    const int slotCount = myReferences.getRefCount(object);
    myAllRefs += slotCount;
    // The number of slots is a bound, known in advance, on the number of distinct targets. Up to
    // it a linear search in a reused list will do; larger objects, such as long arrays, get a set
    // so that the work does not grow with the square of the slots.
    if (slotCount <= MAX_LINEAR_SEARCH) {
      myFewTargets.clear();
      forEachTarget(object, [&](int target) {
        if (!myFewTargets.contains(target)) myFewTargets.push(target);
      });
      writeTargets(myFewTargets);
    } else {
      RSet<int> targets(slotCount);
      forEachTarget(object, [&](int target) { targets.add(target); });
      writeTargets(targets);
    }
  }

  RString counters() const {
    return concat("all_refs=", myAllRefs, " not_null_refs=", myNotNullRefs, " written_refs=", myWrittenRefs);
  }

 private:
  static constexpr int MAX_LINEAR_SEARCH = 127;

  template <typename Visit>
  void forEachTarget(int object, Visit visit) {
    myReferences.forEachRef(object, [&](int target, int) {
      myNotNullRefs++;
      // The compact number 0 means that the target is not included, which is fatal, as the record
      // could not name it. A root is passed over before that check.
      const int compact = myO2c.get(target);
      if (myRoots.contains(target)) return;
      R_ASSERT(compact != 0);
      visit(compact);
    });
  }

  template <typename Targets>
  void writeTargets(const Targets& targets) {
    // The count comes first in the record, so duplicates must be gone before anything is written:
    // targets 4, 7, 4 become the ints 2, 4, 7.
    myWriter.writeInt(targets.size());
    for (const int target : targets) myWriter.writeInt(target);
    myWrittenRefs += targets.size();
  }

  const RefTable& myReferences;
  const RPresizedVector<int>& myO2c;
  RPresizedVector<int> myRootWords;
  // A view of myRootWords, so it must be declared after it, and the writer must not outlive or
  // lose that array.
  BitSpan myRoots{myRootWords};
  AbstractWriter& myWriter;
  RVector<int, MAX_LINEAR_SEARCH> myFewTargets;
  int64_t myAllRefs = 0;
  int64_t myNotNullRefs = 0;
  int64_t myWrittenRefs = 0;
};

bool readFailed(const RString& why) {
  Logger::message(concat(READ, why));
  return false;
}

}  // namespace

int NewDominatorSupport::createInputFile(const RString& path, const ObjectStorage& storage, ConstBitSpan included,
                                         std::span<const int> roots) {
  Logger::messageWithStats(concat(CREATE_INPUT, path));
  FileDescriptor file(openFileForWrite(path));
  if (!file.isOpen()) {
    Logger::message(concat(CREATE_INPUT, "error: file could not be created"));
    return WRITE_FAILED;
  }

  // The map from object to compact number; 0, the initial value, marks an object that is not
  // included.
  RPresizedVector<int> o2c(storage.count());
  const int nc = numberIncludedObjects(storage, included, [&](int object, int compact) { o2c.set(object, compact); });
  const int rootCount = static_cast<int>(roots.size());
  Logger::messageWithStats(concat(CREATE_INPUT, "o2c created"));
  Logger::message(concat(CREATE_INPUT, "roots=", rootCount, "  N=", storage.count(), "  NC=", nc));

  SnapshotWriter writer(file.get(), ByteOrder::Little);
  NodeRecordWriter records(storage.references(), o2c, roots, writer);
  writer.writeInt(nc);
  for (int object = 1; object < storage.count(); object++) {
    // Records carry no number of their own. Ascending objects have ascending compact numbers, so
    // the position of a record tells its node.
    if (o2c[object] != 0) records.write(object);
  }
  Logger::messageWithStats(concat(CREATE_INPUT, records.counters()));
  writer.writeInt(rootCount);
  // Each root must be an included object: it would otherwise be written as 0, which the reading
  // side rejects as a bad root.
  for (const int root : roots) writer.writeInt(o2c[root]);

  const RString& error = writer.close(file);
  if (!error.isEmpty()) Logger::message(concat(CREATE_INPUT, "error: ", error));
  Logger::messageWithStats(concat(CREATE_INPUT, "done"));
  // The node count is answered only after close() has reported no error, so a caller that gets it
  // has a complete file.
  return error.isEmpty() ? nc : WRITE_FAILED;
}

bool NewDominatorSupport::readOutputFile(const RString& path, ObjectStorage& storage, ConstBitSpan included, int nc) {
  // Any other value must be the count that createInputFile() answered for this set, since it sizes
  // the map below and limits the numbers accepted from the file.
  if (nc == COUNT_NODES) nc = numberIncludedObjects(storage, included, [](int, int) {});
  Logger::message(concat(READ, path, "  N=", storage.count(), "  NC=", nc));
  const FileDescriptor file(openFileForRead(path));
  if (!file.isOpen()) return readFailed("error: file could not be opened");

  // Entry 0 is never set and stays 0, so a node dominated by the virtual root gets object 0 as its
  // dominator.
  RPresizedVector<int> c2o(nc);
  numberIncludedObjects(storage, included, [&](int object, int compact) { c2o.set(compact, object); });

  FileReader reader(file.get());
  for (int node = 1; node < nc; node++) {
    const int dominator = reader.readIntLE();
    if (reader.atEnd()) return readFailed("I/O error");
    // The range is checked before the number is used as an index. On a failure, dominators already
    // stored from earlier entries stay in the storage.
    if (dominator < 0 || dominator >= nc) return readFailed(concat("error: bad input: ", dominator));
    storage.setDominator(c2o[node], c2o[dominator]);
  }
  Logger::message(concat(READ, "done"));
  return true;
}
