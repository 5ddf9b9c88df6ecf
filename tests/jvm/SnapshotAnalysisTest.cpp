// From one end to the other: a JVM writes a memory snapshot, and another, with no agent, analyses it.

#include <gmock/gmock.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

#include "jvm/RequestedJvm.h"
#include "support/IntFiles.h"

using testing::IsEmpty;

namespace {

using Ids = std::vector<Heap::Id>;

// Only static fields of type 'L' hold ids. The value of a primitive one, such as an int of 7,
// would pass for a reference to object 7.
Ids referencesOfClass(const Heap::Class& type) {
  Ids targets = {type.superclass, type.loader, type.signers, type.protectionDomain};
  targets.insert(targets.end(), type.interfaces.begin(), type.interfaces.end());
  for (const auto& [index, target] : type.constantPool) targets.push_back(target);
  for (const Heap::Field& field : type.staticFields) {
    if (field.type == 'L') targets.push_back(static_cast<Heap::Id>(field.staticValue));
  }
  return targets;
}

// Nulls included, as empty slots.
Ids referencesOf(const Heap& heap, const Heap::Object& object, bool withReferents) {
  if (object.kind == Heap::Kind::Class) return referencesOfClass(heap.classOf(object.id));
  // The class comes first, so whatever reaches an object reaches its class too.
  Ids targets = {object.classId};
  const Heap::Value value = heap.reference(object.id);
  if (object.kind == Heap::Kind::ObjectArray) {
    for (int i = 0; i < object.length; i++) targets.push_back(value[i].id());
  } else if (object.kind == Heap::Kind::Instance) {
    for (const auto& [name, field] : value.fields()) {
      // The match is by field name alone, whatever class declares the field. Without referents, a
      // weak reference holds nothing.
      if (field.type() == 'L' && (withReferents || name != "referent")) targets.push_back(field.id());
    }
  }
  return targets;
}

// In the layout that analysis.Graph reads. An object's id is its number in the storage.
std::vector<int> graphOf(const Heap& heap, bool withReferents) {
  Heap::Id lastId = 0;
  for (const auto& [id, object] : heap.objects) lastId = std::max(lastId, id);

  // First the number of slots, with the unused slot 0, then for each id from 1 a count and its
  // targets, then the roots in the same form. Objects 1 and 3 with targets {3, 0} and {1}, and
  // root 1, give 4, 2 3 0, 0, 1 1, 1 1.
  std::vector<int> graph = {lastId + 1};
  const auto appendList = [&](const Ids& ids) {
    graph.push_back(static_cast<int>(ids.size()));
    graph.insert(graph.end(), ids.begin(), ids.end());
  };
  for (Heap::Id id = 1; id <= lastId; id++) {
    // An id that no object has still gets an empty list, since only a list's position tells whose
    // it is.
    appendList(heap.objects.contains(id) ? referencesOf(heap, heap.objectOf(id), withReferents) : Ids());
  }
  Ids roots;
  for (const Heap::Root& root : heap.roots) roots.push_back(root.object);
  appendList(roots);
  return graph;
}

// Parsing stops at the first word that is not a number, so other output would cut the set short. A
// failed run is recorded, but the caller still gets what was printed.
std::set<Heap::Id> retainedBy(Heap::Id object, const std::vector<int>& graph) {
  Jvm jvm;
  putFile(jvm.workDirectory() / "heap", bytesOfInts(graph));
  EXPECT_TRUE(jvm.analysisSide().run("analysis.Retained", {"heap", std::to_string(object)}));
  std::istringstream numbers(jvm.out());
  return {std::istream_iterator<Heap::Id>(numbers), {}};
}

// Names the objects that are in only one of the sets.
std::vector<std::string> differences(const Heap& heap, const std::set<Heap::Id>& expected,
                                     const std::set<Heap::Id>& retained) {
  Ids ids;
  // Needs both inputs in ascending order, which std::set gives.
  std::ranges::set_symmetric_difference(expected, retained, std::back_inserter(ids));
  std::vector<std::string> texts;
  for (const Heap::Id id : ids) {
    const std::string name =
        heap.classes.contains(id) ? "class " + heap.classOf(id).name : heap.reference(id).className();
    texts.push_back((expected.contains(id) ? "missing: " : "unexpected: ") + name);
  }
  return texts;
}

TEST(SnapshotAnalysis, AKnownStructureRetainsExactlyItsObjects) {
  RequestedJvm jvm;
  jvm.agent();
  ASSERT_EQ(jvm.ask("Library build"), RequestedJvm::OK);
  const Snapshot snapshot = jvm.capture(RequestedJvm::WITH_HEAP);
  const Heap& heap = snapshot.heap();

  const Heap::Value library = heap.staticField("snapshots.Library", "ourLibrary");
  const Heap::Value catalogue = library["catalogue"];
  std::set<Heap::Id> expected = {library.id(), catalogue.id()};
  for (const Heap::Value& book : heap.instancesOf("snapshots.Library$Book")) {
    expected.insert({book.id(), book["pages"].id()});
  }
  // The library, its catalogue, and 500 books with their pages make 1002. The set drops
  // duplicates, so two books sharing pages would fail here.
  ASSERT_EQ(expected.size(), 2 + 2 * 500);

  // Only the pages go; the book itself is still reached through the library alone.
  expected.erase(catalogue[2]["pages"].id());  // another thread has them on its stack
  EXPECT_THAT(differences(heap, expected, retainedBy(library.id(), graphOf(heap, false))), IsEmpty());

  // The erasures add up: this comparison expects 1000 objects, the one before it 1001, where the
  // skipped referent left these pages to the library.
  expected.erase(catalogue[1]["pages"].id());  // a weak reference leads to them
  EXPECT_THAT(differences(heap, expected, retainedBy(library.id(), graphOf(heap, true))), IsEmpty());
}

}  // namespace
