/*
 * Builds known object graphs in a running JVM, has the agent dump the heap, and compares what the
 * snapshot reader finds with the values that the graphs were given. Commands sent by ask() prepare
 * the heap, then capture() yields a Snapshot, and the expect helpers walk from static fields of
 * snapshots.Zoo into its objects, classes, arrays and roots. The helpers hold only after "Zoo
 * build" has run in the same JVM. Later tests reuse them under other conditions: a second dump,
 * callbacks made to misreport, a heap that changes meanwhile. The last test runs a whole program
 * instead, to dump while a collector marks.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "jvm/RequestedJvm.h"
#include "support/BuildInfo.h"
#include "support/Texts.h"

namespace {

using namespace testing;

Heap::Value zoo(const Heap& heap, const char* field) {
  return heap.staticField("snapshots.Zoo", field);
}

// Values are compared as raw bits, since a comparison of numbers would take -0.0 for 0.0. The
// letters are the JVM's type descriptors, in the order in which the reader lists the fields, and
// the two lists below run in parallel: the second F is the eleventh letter, and its value is the
// eleventh, -0.0f.
void expectFields(const Heap& heap) {
  const Heap::Value high = zoo(heap, "high");
  std::string letters;
  std::vector<int64_t> bits;
  for (const auto& [name, value] : high.fields()) {
    letters += value.type();
    bits.push_back(value.bits());
  }
  EXPECT_EQ(letters, "DFJISCBZLDFJISCBZ");
  // A 32-bit pattern is widened with its sign, so -0.0f, whose only set bit is the sign, is
  // expected as -2147483648. A char is widened without one: 65535, not -1. The bare 1 in the tenth
  // place belongs to a double and is the smallest one above zero.
  const std::vector<int64_t> expected = {std::bit_cast<int64_t>(-HUGE_VAL),
                                         std::bit_cast<int32_t>(FLT_MAX),
                                         INT64_MAX,
                                         INT32_MAX,
                                         32767,
                                         65535,
                                         127,
                                         1,
                                         high["link"].id(),
                                         1,
                                         std::bit_cast<int32_t>(-0.0f),
                                         INT64_MIN,
                                         INT32_MIN,
                                         -32768,
                                         0,
                                         -128,
                                         0};
  EXPECT_EQ(bits, expected);

  const Heap::Class& type = heap.classNamed("snapshots.Zoo$High");
  // The three elements cover null, a cycle back to the holder, and a reference to a class. The
  // last shows that a class has one id, whether it is met as a class or as an object.
  EXPECT_TRUE(high["link"][0].isNull());
  EXPECT_EQ(high["link"][1].id(), high.id());
  EXPECT_EQ(high["link"][2].id(), type.id);
  // 0x02, 0x10 and 0x80 together.
  EXPECT_EQ(type.instanceFields.back().modifiers, 0x92);  // private final transient
}

// The types nested in Zoo are looked up by their binary names, so "High" becomes
// snapshots.Zoo$High. Superclass, interfaces, loader and signers are held as ids, which must be
// resolved in the same dump.
void expectClasses(const Heap& heap) {
  const auto idOf = [&](const std::string& name) { return heap.classNamed("snapshots.Zoo$" + name).id; };
  const Heap::Class& high = heap.classOf(idOf("High"));
  EXPECT_EQ(high.superclass, idOf("Low"));
  // ElementsAre also checks the order, which is that of the class's declaration in its class file.
  EXPECT_THAT(high.interfaces, ElementsAre(idOf("Sized"), idOf("Named")));
  EXPECT_THAT(high.staticFields, SizeIs(2));
  EXPECT_EQ(heap.staticField(high.name, "highStatic").real(), M_PI);
  EXPECT_EQ(heap.staticField(high.name, "between").text(), "between");
  EXPECT_EQ(heap.staticField("snapshots.Zoo$Low", "lowStatic").bits(), -3);
  EXPECT_EQ(heap.staticField("snapshots.Zoo$Named", "NAME").text(), "named");
  EXPECT_EQ(heap.staticField("snapshots.Zoo$Named", "VERSION").bits(), 7);
  EXPECT_EQ(heap.staticField("snapshots.Zoo$Sized", "SIZES")[1].bits(), 2);
  // Index 0 of a constant pool is never used, so an entry for the class High has to carry a
  // greater one.
  EXPECT_THAT(heap.classNamed("snapshots.Zoo").constantPool, Contains(Pair(Gt(0), high.id)));
  EXPECT_THAT(heap.classesNamed("int"), SizeIs(1));

  // The class is reached through an instance and its classId, not by name, because it comes from a
  // loader of its own, whose object and protection domain are compared next.
  const Heap::Class& foreign = heap.classOf(zoo(heap, "foreign").object().classId);
  EXPECT_EQ(foreign.loader, zoo(heap, "loader").id());
  EXPECT_EQ(foreign.protectionDomain, zoo(heap, "loader")["domain"].id());
  // `signers` is the bare id of an array; reference() makes of it a value that can be indexed.
  EXPECT_EQ(heap.reference(foreign.signers)[0].text(), "signer");
  EXPECT_EQ(heap.staticField(foreign.name, "secret").text(), "foreign");

  EXPECT_THAT(zoo(heap, "lambda").className(), StartsWith("snapshots.Zoo$$Lambda"));
  // HotSpot keeps what a lambda captures in fields named arg$1 and so on, so the captured object
  // must be the same `high`.
  EXPECT_EQ(zoo(heap, "lambda")["arg$1"].id(), zoo(heap, "high").id());
}

// The row number in the table is the index in Zoo's `arrays`: boolean[] is 0, long[] is 5. A new
// row in the middle shifts the later ones, including the indexes 4 and 5 that the test of wrong
// reports uses.
void expectArrays(const Heap& heap) {
  const struct {
    const char* className;
    std::vector<int64_t> elements;
  } expected[] = {
      {"boolean[]", {1, 0}},
      {"byte[]", {-128, 127}},
      {"char[]", {0xFFFF, 1}},
      {"short[]", {-32768, 2}},
      {"int[]", {INT32_MIN, 3}},
      {"long[]", {INT64_MIN, 4}},
      {"float[]", {std::bit_cast<int32_t>(-1.5f), std::bit_cast<int32_t>(5.0f)}},
      {"double[]", {std::bit_cast<int64_t>(DBL_MAX), std::bit_cast<int64_t>(6.0)}},
      {"int[]", {}},
      {"java.lang.String[][]", {}},
  };
  // Declared outside the loop because its final value, 10, is the index of the large array checked
  // after it.
  int next = 0;
  for (const auto& [className, elements] : expected) {
    const Heap::Value array = zoo(heap, "arrays")[next++];
    std::vector<int64_t> found;
    for (int i = 0; i < array.object().length; i++) found.push_back(array[i].bits());
    EXPECT_EQ(array.className(), className);
    EXPECT_EQ(found, elements) << className;
  }
  EXPECT_EQ(zoo(heap, "arrays")[next][299'999].bits(), 8);

  // Node i refers to node i * 1777 % 5003, so node 3 refers to 5331 - 5003 = 328. The two numbers
  // have no common factor, so each node is referred to once, from places scattered before and
  // after it. The largest product, 5002 * 1777, is below nine million and fits an int.
  const Heap::Value nodes = zoo(heap, "nodes");
  ASSERT_EQ(nodes.object().length, 5003);
  for (int i = 0; i < 5003; i++) {
    ASSERT_EQ(nodes[i]["number"].bits(), i);
    ASSERT_EQ(nodes[i]["other"].id(), nodes[i * 1777 % 5003].id());
  }
}

// Takes the snapshot, not just its heap, because a root names its thread and frame by numbers that
// only the snapshot's tables resolve. The object must have exactly one root, the local variable; a
// static field or a second local that held it would break the test.
void expectRoots(const Snapshot& snapshot) {
  const Heap& heap = snapshot.heap();
  const auto roots = heap.rootsOf(heap.instancesOf("snapshots.Zoo$Low").at(0).id());
  ASSERT_THAT(roots, SizeIs(1));
  const Heap::Root& local = roots[0];
  EXPECT_EQ(local.kind, "JVMTI_HEAP_ROOT_STACK_LOCAL");
  EXPECT_EQ(local.localName, "onlyOnStack");
  EXPECT_EQ(snapshot.threadName(local.trn), "keeper");
  EXPECT_EQ(snapshot.stack(local.frame).top(), "snapshots.Zoo.hold");
  EXPECT_EQ(heap.reference(local.threadObject)["name"].text(), "keeper");

  const auto kind = [](const std::string& name) { return Field(&Heap::Root::kind, "JVMTI_HEAP_ROOT_" + name); };
  // The thread that holds the local must itself be a root, under the same thread number as the
  // local's.
  EXPECT_THAT(heap.rootsOf(local.threadObject), Contains(AllOf(kind("THREAD"), Field(&Heap::Root::trn, local.trn))));
  EXPECT_THAT(heap.rootsOf(heap.classNamed("java.lang.String").id), Contains(kind("SYSTEM_CLASS")));
  EXPECT_THAT(heap.roots, IsSupersetOf({kind("JNI_GLOBAL"), kind("JNI_LOCAL")}));
}

struct Setting {
  const char* name;
  const char* vmOption;
  const char* agentOptions;
};

class HeapDumpUnder : public TestWithParam<Setting>, public RequestedJvm {};

TEST_P(HeapDumpUnder, ReadsBackExactly) {
  // std::string makes this a comparison of text; two char pointers would be compared by address.
  if (GetParam().name == std::string("ZGC") && (sizeof(void*) == 4 || !build::SANITIZER_PRELOAD.empty())) {
    GTEST_SKIP() << "ZGC needs a 64-bit address space, without the sanitizer's shadow memory in it";
  }
  agent(GetParam().agentOptions).vmOption(GetParam().vmOption).vmOption("-Xmx256m");
  // A failed build ends the test here, since none of the checks below means anything without the
  // Zoo.
  ASSERT_EQ(ask("Zoo build"), OK);
  const Snapshot snapshot = capture(WITH_HEAP);

  expectFields(snapshot.heap());
  expectClasses(snapshot.heap());
  expectArrays(snapshot.heap());
  expectRoots(snapshot);
  EXPECT_THAT(log(), Not(ContainsRegex("warning: (no field block|unknown class|field .* mismatch)")));
}

// The generated names become part of the test names, so each has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, HeapDumpUnder,
                         Values(Setting{"G1", "-XX:+UseG1GC", ""}, Setting{"ZGC", "-XX:+UseZGC", ""},
                                Setting{"SerialAndOneSmallWindow", "-XX:+UseSerialGC", "_page_size=1,_page_count=1"},
                                Setting{"OldIbmNumbering", "-Xshare:off", "_old_ibm"}),
                         [](const auto& test) { return test.param.name; });

class HeapDump : public Test, public RequestedJvm {};

// Both snapshots come from one JVM. `high` exists before the first dump and `late` is added
// between the two, so the second dump must place them in different generations although it numbers
// the objects afresh.
TEST_F(HeapDump, ASecondDumpNumbersAnewAndKeepsGenerations) {
  agent();
  ask("Zoo build");
  const Snapshot first = capture(WITH_HEAP, "first.snapshot");
  ask("Zoo addLate");
  const Snapshot second = capture(WITH_HEAP, "second.snapshot");

  // An object's generation is a key into the snapshot's table, whose row holds the id of a text.
  const auto generationOf = [&](const Heap::Object& object) {
    return second.text(second.generations.at(object.generation).descriptionId);
  };
  const Heap& heap = second.heap();
  EXPECT_EQ(generationOf(heap.objectOf(1)), "JVM initialization");
  EXPECT_EQ(generationOf(zoo(heap, "high").object()), "Captured snapshot first.snapshot");
  EXPECT_EQ(generationOf(zoo(heap, "late").object()), "Captured snapshot second.snapshot");
  expectFields(heap);

  for (const Snapshot* snapshot : {&first, &second}) {
    EXPECT_EQ(snapshot->flags(), 0x8201);
    EXPECT_EQ(snapshot->heap().classNamed("java.lang.Class").id, 1);
    // std::unique drops only neighbouring repeats, so 25 01 01 02 would become 25 01 02, while the
    // tag 0x25 may still stand at both ends. Sorting first would lose the order that is checked
    // here.
    std::vector<int> tags = snapshot->recordTags;
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    EXPECT_THAT(tags, ElementsAre(0x25, 0x01, 0x02, 0x1C, 0x2C, 0x25));
  }
}

TEST_F(HeapDump, RecordedObjectsCarryTheirSitesAndIds) {
  agent();
  ASSERT_EQ(ask("Recorded allocate"), OK);
  // The second round shows that the first dump has not used up or renumbered the recorded sites,
  // threads and ids.
  for (int dump = 0; dump < 2; dump++) {
    const Snapshot snapshot = capture(WITH_HEAP);
    const auto field = [&](const char* name) { return snapshot.heap().staticField("snapshots.Recorded", name); };
    const auto siteOf = [&](const Heap::Object& object) {
      EXPECT_GT(object.allocationTimeMs, 0);
      // The innermost frame stands for the allocated class.
      TableImage::Stack stack = snapshot.stack(object.allocationFrame);
      // The stack is a copy, so the frame can be taken off it. pop_back() on an empty vector is
      // undefined, hence the condition.
      if (!stack.calls.empty()) stack.calls.pop_back();
      return snapshot.threadName(object.allocationTrn) + ' ' + stack.top();
    };

    EXPECT_EQ(siteOf(field("ofEndedThread").object()), "ended snapshots.Recorded.makeHolder");
    EXPECT_EQ(siteOf(field("ofLiveThread").object()), "live snapshots.Recorded.makeNumbers");
    EXPECT_EQ(field("ofEndedThread")[0].id(), field("ofLiveThread").id());
    // The three objects cover the combinations: recorded without an id (0), recorded with an id,
    // and identified without a recorded allocation, which leaves its thread number 0.
    EXPECT_EQ(field("ofEndedThread").object().objectMapId, 0);
    EXPECT_EQ(field("ofLiveThread").object().objectMapId, field("ofLiveThreadId").bits());

    EXPECT_EQ(field("identified").object().objectMapId, field("identifiedId").bits());
    EXPECT_EQ(field("identified").object().allocationTrn, 0);
    EXPECT_EQ(field("identified")[0].text(), "only identified");
  }
}

// The thread that allocated the object has ended, and many more end after it, so that its row is a
// candidate when the agent clears its table of threads. The object in the heap still needs that
// row for the thread's name.
TEST_F(HeapDump, ARecordedObjectKeepsTheRowOfItsThread) {
  agent("disablestacktelemetry,probe_disable=*");
  ASSERT_EQ(ask("Recorded allocate"), OK);
  ASSERT_EQ(ask("Recorded endManyThreads"), OK);
  // The capture has to come after the table was cleared; an earlier one would find the name in any
  // case.
  ASSERT_TRUE(eventually([&] { return log().find("TRN: gc #0") != std::string::npos; }));

  const Snapshot snapshot = capture(WITH_HEAP);
  const Heap::Value kept = snapshot.heap().staticField("snapshots.Recorded", "ofEndedThread");
  EXPECT_EQ(snapshot.threadName(kept.object().allocationTrn), "ended");
}

// The Zoo is built before the failure is switched on, so only the reports of the dump are wrong.
// The long[] is then missing and the reference to it reads as null, while its neighbour, the
// int[], stays.
TEST_F(HeapDump, LeavesOutWhatTheJvmReportsWronglyAndEveryReferenceToIt) {
  agent();
  ask("Zoo build");
  ask("fail reports 0");
  const Snapshot snapshot = capture(WITH_HEAP);

  EXPECT_TRUE(zoo(snapshot.heap(), "arrays")[5].isNull());  // a long[]
  EXPECT_EQ(zoo(snapshot.heap(), "arrays")[4].className(), "int[]");
  EXPECT_THAT(snapshot.heap().roots, IsEmpty());
  for (const char* warning :
       {"w_p_a: bad type: 76 objectIndex: ", "field static/non-static mismatch: 0 ",
        "field primitive/reference mismatch: 0 ", "heap_root_callback_new: JVM passed improper root kind: 0",
        "stack_reference_callback_new: JVM passed improper root kind: 7"}) {
    EXPECT_THAT(log(), HasSubstr(std::string("warning: ") + warning));
  }
  // The pattern takes the indexes 1000 to 1099 and requires a class that does have fields.
  EXPECT_THAT(log(), ContainsRegex("warning: invalid field index: 10[0-9][0-9] [^ ]+ fieldCount=[1-9]"));
}

// Class data sharing maps in objects of classes that the JVM has not prepared yet, such as the names of manifest
// attributes on JDK 17 and 25. JVMTI reports the values of their fields but will not describe the fields, so such an
// object is written without them, and its own references are lost; the references to it are not.
TEST_F(HeapDump, WritesObjectsOfUnpreparedClassesWithoutFieldsAndSaysSoOnce) {
  if (sizeof(void*) == 4) GTEST_SKIP() << "a 32-bit JVM maps no archived objects in";
  agent();
  // This first dump is there for the count at the end: two dumps in one JVM may give the notice
  // one time between them.
  capture(WITH_HEAP, "first.snapshot");
  const Snapshot snapshot = capture(WITH_HEAP);

  const Heap& heap = snapshot.heap();
  const char* const unprepared = "java.util.jar.Attributes$Name";
  const std::vector<Heap::Value> names = heap.instancesOf(unprepared);
  ASSERT_THAT(names, Not(IsEmpty()));
  EXPECT_THAT(heap.classNamed(unprepared).instanceFields, IsEmpty());
  EXPECT_THAT(names[0].object().data, IsEmpty());
  // Looks through the object arrays for one with an element that leads to the first name. An empty
  // array falls through to false.
  const auto holdsName = [&](const auto& entry) {
    const Heap::Object& array = entry.second;
    if (array.kind != Heap::Kind::ObjectArray) return false;
    for (int i = 0; i < array.length; i++) {
      if (heap.reference(array.id)[i].id() == names[0].id()) return true;
    }
    return false;
  };
  EXPECT_TRUE(std::ranges::any_of(heap.objects, holdsName)) << "the reference to it is written all the same";

  EXPECT_THAT(log(), Not(HasSubstr("invalid field index")));
  const std::string told = linesWith(log(), "are written without their fields");
  // Each line in `told` ends with a newline, so their number is the number of notices.
  EXPECT_EQ(std::ranges::count(told, '\n'), 1) << told;
  EXPECT_THAT(told, HasSubstr("-Xshare:off"));
}

// HotSpot reports an object's primitive fields right after the object, and the dump writes them with it. A JVM that
// reports them later must get the same file.
TEST_F(HeapDump, WritesPrimitiveFieldsThatTheJvmReportsApartFromTheirObjects) {
  // The helpers and the forbidden warnings are those of HeapDumpUnder; only the order of the JVM's
  // reports differs.
  agent();
  ask("Zoo build");
  ask("fail fieldsApart 0");
  const Snapshot snapshot = capture(WITH_HEAP);

  expectFields(snapshot.heap());
  expectClasses(snapshot.heap());
  expectArrays(snapshot.heap());
  EXPECT_THAT(log(), Not(ContainsRegex("warning: (no field block|unknown class|field .* mismatch)")));
}

// The reader checks that every reference leads to an object of the dump.
TEST_F(HeapDump, StaysConsistentWhileTheHeapChanges) {
  // A young generation of 2 MB fills quickly, so collections are frequent and objects move while
  // the dumps are taken.
  agent("sampling,withdebugger").vmOption("-Xmn2m");  // with a debugger no thread is suspended
  ask("Zoo build");
  ASSERT_EQ(ask("Churn start"), OK);
  // The temporary Snapshot lives until the end of the statement, so the heap stays valid
  // throughout expectArrays().
  for (int i = 0; i < 3; i++) expectArrays(capture(WITH_HEAP).heap());
  EXPECT_EQ(ask("Churn stop"), OK);
}

// JDK 17 leaves in the heap the archived objects of the graphs that its class data sharing refused while the class-file
// load hook was on, and its heap walks report them until G1's first marking is over. A dump during that marking revived
// an array among them whose elements are of classes that were never loaded, and G1 crashed on those elements in
// ClassLoaderData::oops_do: in 7 of 7 runs of the G1 case before the mend, as in 1 of 4 runs that filled 30 million
// arrays under -Xmx3g without System.gc() (tests/jvm/heap-dumps-under-marking.sh). The collector that marks in a pause
// takes a smaller heap, for JDK 25's slow dumps under it.
struct MarkingCase {
  // Goes between "-XX:+Use" and "GC": "Parallel" gives -XX:+UseParallelGC.
  const char* collector;
  // Text, because it is handed on as an argument of the Java program.
  const char* objects;
};

class HeapDumpDuringFirstMarking : public TestWithParam<MarkingCase> {};

TEST_P(HeapDumpDuringFirstMarking, LeavesTheMarkingNothingThatItCannotFollow) {
  // A 32-bit or sanitized reader has too little memory for a heap of a million objects.
  const bool isReaderSmall = sizeof(void*) == 4 || !build::SANITIZER_PRELOAD.empty();
  Jvm jvm;
  jvm.agent().vmOption(std::string("-XX:+Use") + GetParam().collector + "GC").vmOption("-Xmx256m");
  // With the first option System.gc() starts a concurrent cycle under G1 instead of a full pause,
  // and a single marking thread draws that cycle out, which leaves time for a dump in the middle
  // of it.
  jvm.vmOption("-XX:+ExplicitGCInvokesConcurrent").vmOption("-XX:ConcGCThreads=1");
  const std::filesystem::path path = jvm.workDirectory() / "marked.snapshot";
  ASSERT_TRUE(jvm.run("snapshots.FirstMarking", {isReaderSmall ? "100000" : GetParam().objects, path.string()}));
  EXPECT_THAT(jvm.out(), HasSubstr("captured: null"));
  EXPECT_TRUE(Snapshot::read(path).hasHeap());
}

INSTANTIATE_TEST_SUITE_P(, HeapDumpDuringFirstMarking,
                         Values(MarkingCase{"G1", "1000000"}, MarkingCase{"Parallel", "100000"}),
                         [](const auto& row) { return row.param.collector; });

}  // namespace
