// The code that tracing and allocation recording insert, and the wrappers of native methods, as the JVM takes them.

#include <gmock/gmock.h>

#include "db/Records.h"
#include "support/ClassBytes.h"
#include "support/Texts.h"
#include "support/Transparency.h"

namespace {

using namespace testing;
using enum Opcode;
using Counts = std::map<std::string, int64_t>;

// Hand-made classes whose run(int) answers its argument.
class Instrumentation : public Test {
 protected:
  // The file name must match the class's own name, or the JVM will not find the class. The name is
  // kept so that runAll() runs the class and expects its line.
  void add(const std::string& name, const ClassBuilder& builder) {
    putFile(myDirectory / (name + ".class"), builder.bytes());
    myNames.push_back(name);
  }

  // See instrumented.Modes.
  Snapshot runAll(Jvm& jvm, const std::string& mode) const {
    // The program prints what run(int) answers to 0, 1, 2 and 3, so a class whose behaviour the
    // agent has changed fails here. These four calls are also the source of the fours in the
    // expected counts. Classes are run, and their lines expected, in the order in which they were
    // added.
    Jvm::Arguments arguments = {mode};
    std::string expected;
    for (const std::string& name : myNames) {
      arguments.push_back(name);
      expected += name + ": 0 1 2 3\n";
    }
    // -Xverify:all has the verifier check every class, whatever loader it comes from, so bad
    // inserted code shows as an error.
    EXPECT_TRUE(jvm.vmOption("-Xverify:all").classPath(myDirectory.path()).run("instrumented.Modes", arguments));
    EXPECT_EQ(jvm.out(), expected);
    return snapshotOf(jvm);
  }

  // run(int) makes so many calls, all on line 7.
  void addCaller(const std::string& name, int calls) {
    // A call takes three bytes, so 700 calls make a method of 2102 bytes with the final two. The
    // single entry in the line table starts at offset 0 and so covers them all.
    ClassBuilder builder(name);
    const std::string call = u1(InvokeStatic) + u2(builder.methodRef("instrumented/Modes", "work", "()V"));
    std::string code;
    for (int i = 0; i < calls; i++) code += call;
    const std::string lines = builder.table("LineNumberTable", {u2(0, 7)});
    add(name, builder.addRun({.code = code + u1(ILoad0, IReturn), .attributes = {lines}}));
  }

  TempDirectory myDirectory;
  std::vector<std::string> myNames;
};

// Keeps the two marks apart from the method's other flags, so that a result of 0 means that
// neither kind of code was inserted. at(0) throws if the snapshot does not know the method.
int marksOf(const Snapshot& snapshot, const std::string& method) {
  return snapshot.findMethods(method).at(0).flags & (METHOD_INSTRUMENTED | METHOD_WOVEN_BY_PROBE);
}

// A method in assembly. Every `new` makes an AtomicInteger, whose constructor takes an int.
struct Shape {
  // The stack at an offset: 'i' is an int, 't' is Top, and a digit the object of the `new` at that offset.
  struct Frame {
    // Offsets count bytes from the start of `code`. A digit in `stack` can name only a `new` at
    // offset 0 to 9.
    int offset;
    std::string stack;
  };

  std::string name;
  int recorded;  // in four calls
  std::string code;
  std::optional<Frame> frame = {};
  std::optional<Frame> secondFrame = {};
};

constexpr const char* ATOMIC = "java/util/concurrent/atomic/AtomicInteger";

// The pool indexes are the same in every class.
struct ShapeBuilder : ClassBuilder {
  using ClassBuilder::ClassBuilder;

  // Members are initialised in this order, and each adds its constants to the pool as it goes.
  // That fixes the indexes, and lets shapes() assemble code with one builder that is then put into
  // classes of other builders. Another member in between would shift them in all builders alike.
  const std::string create = u1(New) + u2(type(ATOMIC));
  const std::string construct = u1(InvokeSpecial) + u2(methodRef(ATOMIC, "<init>", "(I)V"));
  const std::string returnValue = u1(InvokeVirtual) + u2(methodRef(ATOMIC, "get", "()I")) + u1(IReturn);

  // Code for the older verifier gets an empty table. In a frame, 255 marks the full form; there is
  // one local, the int argument, and the stack items are written as 1 for an int, 0 for Top, and 8
  // with an offset for an object not yet constructed.
  ClassBuilder& addShape(const Shape& shape, bool withFrames) {
    Items frames;
    int previous = -1;
    for (const auto& frame : {shape.frame, shape.secondFrame}) {
      if (!frame || !withFrames) break;
      Items stack;
      for (const char item : frame->stack)
        stack.push_back(item == 'i' || item == 't' ? u1(item == 'i' ? 1 : 0) : u1(8) + u2(item - '0'));
      // The format stores the distance to the previous frame less one, and the plain offset for
      // the first. Starting at -1 serves both: frames at 6 and 14 give 6 - (-1) - 1 = 6 and 14 - 6
      // - 1 = 7.
      const int delta = frame->offset - std::exchange(previous, frame->offset) - 1;
      frames.push_back(u1(255) + u2(delta) + counted({u1(1)}) + counted(stack));
    }
    // Exactly what the deepest shape needs.
    return addRun({.code = shape.code, .maxStack = 21, .attributes = {table("StackMapTable", frames)}});
  }
};

// The shapes differ in where the references to the new object are when its constructor is called.
// The first group must be recorded and the second not, although its objects are created too.
// Abandoned, for one, jumps away only for 0 and finishes its object for 1, 2 and 3, yet nothing
// may be counted. In StoredInside only the outer object counts, hence 4 and not 8.
std::vector<Shape> shapes() {
  const ShapeBuilder pool;
  const std::string create = pool.create, value = pool.returnValue, argument = u1(ILoad0, IReturn);
  const std::string construct = u1(ILoad0) + pool.construct;
  // Twenty unfinished objects and the argument of the last one's constructor make the 21 stack
  // slots that addShape() declares; four calls of twenty give the count of 80.
  const auto twenty = [](const std::string& code) {
    std::string all;
    for (int i = 0; i < 20; i++) all += code;
    return all;
  };
  return {
      {"Plain", 4, create + u1(Dup) + construct + value},
      {"NoCopy", 4, create + construct + argument},
      {"ArgumentFirst", 4, u1(ILoad0) + create + u1(DupX1, Swap) + pool.construct + value},
      {"CopiedAndStored", 4, create + u1(Dup, Dup, AStore1) + construct + value},
      {"Deep", 80, twenty(create) + twenty(construct) + argument},
      {"FinishedInner", 8, create + create + construct + u1(ILoad0, ILoad0, DupX1, Pop2) + pool.construct + argument},
      {"OverValue", 4, u1(ILoad0) + create + u1(ILoad0, IfEq, 0, 3) + construct + u1(IReturn), {{8, "i1"}}},
      {"TwoCalls", 4, create + u1(Dup, ILoad0, IfEq, 0, 11) + construct + value + construct + value, {{16, "00"}}},
      {"Obfuscated",
       4,
       u1(ILoad0) + create + u1(Swap, IfNe, 0, 9) + construct + argument + construct + argument,
       {{14, "1"}}},

      {"Stored", 0, create + u1(AStore1, ALoad1) + construct + u1(ALoad1) + value},
      {"CopyStored", 0, create + u1(Dup, AStore1) + construct + u1(ALoad1) + value},
      {"StoredInside", 4, create + u1(Dup) + create + u1(AStore1, ALoad1) + construct + construct + value},
      {"ReachedUnder", 0, u1(ILoad0) + create + u1(ILoad0, DupX2) + pool.construct + u1(Pop, IReturn)},
      {"Abandoned", 0, create + u1(ILoad0, IfEq, 0, 9) + construct + argument + u1(Pop) + argument, {{13, "0"}}},
      {"Dropped", 0, create + u1(Dup, Pop) + construct + argument},
      {"Swapped", 0, u1(ILoad0) + create + u1(Swap) + pool.construct + argument},
  };
}

// By the class that has made them.
Counts countedAtomics(const Snapshot& snapshot) {
  // Zero rows are left out, since they would add keys that the expected map lacks. Counts are
  // summed because a method can have several allocation points, as FinishedInner has with its two
  // objects.
  Counts counts;
  for (const auto& [index, row] : snapshot.allocObjectCounts) {
    const AllocPointRow& point = snapshot.allocPoints.at(index);
    const TableImage::Method method = snapshot.codePoint(point.codePoint).method;
    if (method.name == "run" && snapshot.text(point.classNameId).ends_with(".AtomicInteger") && row.count > 0) {
      counts[method.className] += row.count;
    }
  }
  return counts;
}

TEST_F(Instrumentation, RecordsAnObjectOnlyWhereItIsSureToBeOnTheStack) {
  Counts expected;
  const auto addShape = [&](const Shape& shape, int version) {
    // The version is part of the name, so that Plain49 and Plain52 can lie in one directory.
    const std::string name = shape.name + std::to_string(version);
    add(name, ShapeBuilder(name, version).addShape(shape, version >= VERSION_WITH_FRAMES));
    if (shape.recorded > 0) expected[name] = shape.recorded;
  };
  for (const Shape& shape : shapes()) {
    // Version 49 is checked by the old verifier, which infers the types itself, and version 52 by
    // the one that reads StackMapTable, so the inserted code has to satisfy both.
    addShape(shape, 49);
    addShape(shape, 52);
  }

  const ShapeBuilder pool;
  const std::string construct = u1(ILoad0) + pool.construct;
  // Only in version 49, because class files from version 51 on may not contain jsr and ret. The
  // jump from offset 8 leads to 15, which stores the return address and comes back to 11.
  addShape(
      {"Subroutine", 4, pool.create + u1(Dup) + construct + u1(Jsr, 0, 7) + pool.returnValue + u1(AStore1, Ret, 1)},
      49);
  // Offset 12 is reached with the unfinished object on the stack when the argument is 0, and with
  // an int otherwise. The two have no common type, so the frame says Top, and no code may use that
  // slot.
  addShape(
      {"Forgotten", 0, pool.create + u1(ILoad0, IfEq, 0, 8) + construct + u1(IConst0, ILoad0, IReturn), {{12, "t"}}},
      52);
  // The goto at 3 leads to 14, so 6 to 13 are never run. They still need a frame, and it claims
  // two references to the object where the running code has one.
  addShape({"DeadCode",
            0,
            pool.create + u1(Goto, 0, 11) + construct + pool.returnValue + construct + u1(ILoad0, IReturn),
            {{6, "00"}},
            {{14, "0"}}},
           52);

  for (const char* switches : {"alloc", "tracing,alloc"}) {
    SCOPED_TRACE(switches);
    Jvm jvm;
    const Snapshot snapshot = runAll(jvm.testAgent(switches, "onexit=snapshot"), "counting");
    EXPECT_EQ(countedAtomics(snapshot), expected);
    // Methods whose objects are not recorded must be instrumented all the same.
    for (const std::string& name : myNames) EXPECT_TRUE(marksOf(snapshot, name + ".run") & METHOD_INSTRUMENTED) << name;
    EXPECT_TRUE(holdsInOrder(jvm.log(), {"warning: obfuscated bytecode of a known type was detected",
                                         "Allocation recording for this method will be disabled. Swapped49.run(int)"}));
  }
}

TEST_F(Instrumentation, CountsWhatCompiledCodeCreates) {
  // By "<line> <class>". An object whose constructor throws is never seen, nor are the rows of a matrix.
  const Counts expected = {
      {"13 Leaf", 3},     {"19 IllegalStateException", 4},
      {"26 Leaf", 100},   {"27 Node", 4},
      {"27 Leaf", 1},     {"27 Branch", 3},
      {"28 Object[]", 4}, {"28 boolean[]", 4},
      {"28 char[]", 4},   {"28 float[]", 4},
      {"28 double[]", 4}, {"29 Cloneable[]", 4},
      {"29 byte[]", 4},   {"29 short[]", 4},
      {"29 int[]", 4},    {"29 long[]", 4},
      {"30 Leaf[][]", 4}, {"31 Node[][]", 4},
  };
  // Drops what other classes have created, places without a line and empty rows. The type is cut
  // after its last dot or dollar sign, so instrumented.Creations$Leaf becomes Leaf; a name with
  // neither, such as int[], stays whole, because npos + 1 is 0.
  const auto tally = [](Counts& counts, const TableImage::Method& maker, int line, const std::string& type, int64_t n) {
    if (!maker.className.starts_with("instrumented.Creations") || line == 0 || n == 0) return;
    counts[std::to_string(line) + ' ' + type.substr(type.find_last_of(".$") + 1)] += n;
  };
  // Set directly and not through add(), since this class is not assembled here and needs no file
  // in the directory.
  myNames = {"instrumented.Creations"};

  Jvm counting;
  const Snapshot counted = runAll(counting.testAgent("alloc", "onexit=snapshot"), "counting");
  Counts counts;
  for (const auto& [index, row] : counted.allocObjectCounts) {
    const AllocPointRow& point = counted.allocPoints.at(index);
    const TableImage::CodePoint place = counted.codePoint(point.codePoint);
    tally(counts, place.method, place.line, counted.text(point.classNameId), row.count);
  }
  EXPECT_EQ(counts, expected);

  Jvm withStacks;
  counts.clear();
  for (const auto& entry :
       runAll(withStacks.testAgent("tracing,alloc,wrap", "onexit=snapshot"), "stacks").allocationEntries()) {
    // An entry needs three frames from the top: the class created, "<<own>>" with the line, and
    // the method that created it. So the line comes from the second and the maker from the third.
    // Shorter stacks must be skipped before they are indexed.
    if (entry.stack.calls.size() < 3) continue;
    const auto fromTop = entry.stack.calls.rbegin();
    if (fromTop[1].method.name != "<<own>>") continue;
    tally(counts, fromTop[2].method, fromTop[1].line, fromTop[0].method.className, entry.objectCount);
  }
  EXPECT_EQ(counts, expected);
}

TEST_F(Instrumentation, WhatIsTooLongLosesItsLinesAndThenItsClassKeepsOnlyItsProbes) {
  const std::string array = u1(IConst0, NewArray, 10, Pop);
  const std::string argument = u1(ILoad0, IReturn);
  // Beside a run() at some limit of the class-file format, each class gets `small`, which on its
  // own could easily be instrumented. Its marks therefore tell whether the class as a whole was
  // given up.
  const auto addWithSmallMethod = [&](const std::string& name, const ClassBuilder::Body& run, int fillPoolTo = 0) {
    ClassBuilder builder(name, 49);
    builder.addMethod(ACC_STATIC, "small", "()V", {builder.code({.code = array + u1(Return)})});
    builder.addRun(run);
    while (builder.constant(u1(3) + u4(-1)) < fillPoolTo) continue;
    add(name, builder);
  };
  addCaller("ManyCalls", 6000);
  // 4 + 65,520 + 2 = 65,526 bytes, where 65,535 is the most that a method may have.
  addWithSmallMethod("TooLong", {.code = array + nops(65'520) + argument});
  // The branch at offset 1 jumps by 32,767, the farthest that two signed bytes can express, to the
  // second `argument` at 32,768. Code inserted between them puts the target out of reach.
  addWithSmallMethod("FarBranch", {.code = u1(ILoad0, IfEq) + u2(32'767) + array + nops(32'758) + argument + argument});
  addWithSmallMethod("FullFrame", {.code = array + argument, .maxLocals = 65'535});
  addWithSmallMethod("FullPool", {.code = array + argument}, 65'520);
  const std::string tooLarge[] = {"TooLong", "FarBranch", "FullFrame", "FullPool"};

  Jvm alone;
  const Snapshot unchanged = runAll(alone.testAgent("alloc", "onexit=snapshot"), "counting");
  // With allocation recording alone there is nothing to fall back on, so `small` carries no mark
  // at all.
  for (const std::string& name : tooLarge) EXPECT_EQ(marksOf(unchanged, name + ".small"), 0) << name;
  EXPECT_THAT(alone.log(), Not(HasSubstr("trying to proceed")));

  // Tracing brings a probe along.
  Jvm withProbe;
  const Snapshot retried =
      runAll(withProbe.testAgent("tracing,alloc", "onexit=snapshot,_tracing_clt=70000"), "tracing");
  // Equality, not a test of one bit: the probe's mark must be there and the mark of tracing and
  // allocation recording must not.
  for (const std::string& name : tooLarge) EXPECT_EQ(marksOf(retried, name + ".small"), METHOD_WOVEN_BY_PROBE) << name;
  // Losing its lines costs the method nothing else: its four calls are still counted.
  EXPECT_EQ(retried.profileOf("ManyCalls.run").invocationCount, 4);
  EXPECT_TRUE(holdsInOrder(
      withProbe.log(), {"warning: resulting bytecode is too long, trying a fallback: ManyCalls run (I)I",
                        "warning: cannot instrument method because resulting bytecode is too long: TooLong run (I)I",
                        "warning: bytecode too long after T&A: TooLong",
                        "warning: trying to proceed with skipping BCI for tracing and allocations: TooLong",
                        "warning: resulting constant pool is too big: FullPool"}));
}

TEST_F(Instrumentation, LargeMethodsReportLinesOnlyWhileTracing) {
  // The methods have 2402, 2102 and 1802 bytes. The log below names the first two as large and
  // never the third, so the size of Small has to stay under the agent's limit and that of Large
  // above it.
  addCaller("Larger", 800);
  addCaller("Large", 700);
  addCaller("Small", 600);
  Jvm jvm;
  const Snapshot snapshot = runAll(jvm.testAgent("tracing,wrap", "onexit=snapshot"), "tracing");

  std::set<std::string> callSites;
  for (const auto& entry : snapshot.cpuEntries()) {
    const auto& calls = entry.stack.calls;
    // Starts at 1 because the caller is the frame before. The line in a frame is the one in its
    // caller from which it was called, so 7 appears on `work`.
    for (size_t i = 1; i < calls.size(); i++) {
      if (calls[i].method.name != "work") continue;
      callSites.insert(calls[i - 1].method.className + ':' + std::to_string(calls[i].line));
    }
  }
  EXPECT_THAT(callSites, ElementsAre("Large:7", "Larger:7", "Small:7"));

  EXPECT_TRUE(holdsInOrder(
      jvm.log(), {"tracing=off: large method: ", " Large.run(int)", "Retransform LMC: ", "\n  Large\n  Larger",
                  "tracing=on: large method: ", " Large.run(int)", "Retransform LMC completed",
                  "Retransform LMC: ", "tracing=off: large method: ", " Large.run(int)", "Retransform LMC completed"}));
  EXPECT_THAT(jvm.log(), Not(HasSubstr("Small.run")));
}

TEST_F(Instrumentation, ObeysItsOptionsAndTellsWhatItDoes) {
  addCaller("Caller", 700);
  myNames.push_back("instrumented.Checksum");
  add("Trivial", ClassBuilder("Trivial").addRun({.code = u1(ILoad0, IReturn)}));
  const std::vector<Shape> all = shapes();
  // The shape is copied out of `all`. The name has to exist there, as the result of find() is
  // dereferenced unchecked.
  const Shape obfuscated = *std::ranges::find(all, "Obfuscated", &Shape::name);
  add("Obfuscated", ShapeBuilder("Obfuscated").addShape(obfuscated, true));

  Jvm usual;
  runAll(usual.testAgent("tracing,alloc,wrap", "onexit=snapshot,debug=bci"), "counting");
  for (const char* line : {"bci_TA (-2): Caller run (I)I", "-skip (should_skip): Trivial run (I)I",
                           "bci: obfuscated bytecode: Obfuscated.run(int)", ": N retransform\n",
                           ": -n updateBytes0 intrinsicCandidate\n"}) {
    EXPECT_TRUE(usual.log().find(line) != std::string::npos) << line;
  }

  Jvm jvm;
  // Written before the JVM starts. The names are in the slashed form, and the check further down
  // expects no wrapped method in instrumented.Natives.
  putFile(jvm.settingsDirectory() / "disable_natives.txt", "java/lang/\ninstrumented/Natives\n");
  jvm.testAgent("tracing,alloc,wrap",
                "onexit=snapshot,_instrument_all_methods,_disable_obfuscated_allocations,"
                "_tracing_disable_lines,_with_intrinsic_candidates");
  // Or the JVM would complain of intrinsics that it no longer recognises.
  jvm.vmOption("-XX:+UnlockDiagnosticVMOptions").vmOption("-XX:-CheckIntrinsics");
  const Snapshot snapshot = runAll(jvm, "counting");
  EXPECT_TRUE(marksOf(snapshot, "Trivial.run") & METHOD_INSTRUMENTED);
  EXPECT_THAT(countedAtomics(snapshot), IsEmpty());
  // Caller has as many calls as Large in the test above, so without _tracing_disable_lines it
  // would be reported here.
  EXPECT_THAT(jvm.log(), Not(HasSubstr("large method")));
  EXPECT_EQ(countMethods(snapshot, METHOD_NATIVE, "instrumented.Natives"), 0);
  EXPECT_TRUE(snapshot.findMethods("java.util.zip.CRC32.updateBytes0").at(0).flags & METHOD_NATIVE);
}

// As scalac compiles `synchronized { if (c) return v; ... }`: the returns lie in the range whose handler releases the
// monitor, which they have released already.
TEST_F(Instrumentation, ExitCallsStayOutOfTheHandlerThatReleasesTheMonitor) {
  ClassBuilder builder("Locked");
  // Answers the argument after leaving the monitor. Its ireturn lies at offset 12 in the first
  // copy and 16 in the second, both inside the protected range from 5 up to 17. An exit call
  // placed right before it would be covered too, and an exception there would lead to a second
  // monitorexit.
  const std::string released = u1(ILoad0, ALoad1, MonitorExit, IReturn);
  const std::string locals = counted({u1(1), u1(7) + u2(builder.type("java/lang/Class"))});
  const std::string throwable = counted({u1(7) + u2(builder.type("java/lang/Throwable"))});
  const std::string code = u1(Ldc, builder.thisClass(), Dup, AStore1, MonitorEnter, ILoad0, IfEq) + u2(7) + released +
                           released + u1(AStore2, ALoad1, MonitorExit, ALoad2, AThrow);
  // The frames stand at 13, where the branch at 6 lands, and at 13 + 3 + 1 = 17, the start of the
  // handler, which has the exception on its stack.
  const std::string frames =
      builder.table("StackMapTable", {u1(255) + u2(13) + locals + u2(0), u1(255) + u2(3) + locals + throwable});
  add("Locked", builder.addRun({.code = code, .handlers = {u2(5, 17, 17, 0)}, .attributes = {frames}}));

  Jvm jvm;
  // Compiled at once, if HotSpot finds its monitors balanced.
  for (const char* option : {"-Xcomp", "-XX:CompileCommand=quiet", "-XX:CompileCommand=compileonly,Locked::run",
                             "-XX:+PrintCompilation", "-XX:+DisplayVMOutputToStderr", "-Xlog:monitormismatch:stderr"}) {
    jvm.vmOption(option);
  }
  const Snapshot snapshot = runAll(jvm.testAgent("tracing,alloc", "onexit=snapshot"), "tracing");
  EXPECT_TRUE(marksOf(snapshot, "Locked.run") & METHOD_INSTRUMENTED);
  EXPECT_EQ(snapshot.profileOf("Locked.run").invocationCount, 4);
  const std::string compiled = linesWith(jvm.err(), "Locked::run");
  // Shows that the method was compiled at all; without it the absence of complaints in the next
  // check would prove nothing.
  EXPECT_THAT(compiled, HasSubstr("Locked::run ("));
  EXPECT_THAT(compiled, Not(AnyOf(HasSubstr("mismatch"), HasSubstr("COMPILE SKIPPED"))));
}

TEST(NativeWrapping, WrappedMethodsBehaveAsBeforeAndSurviveRetransformation) {
  for (const char* switches : {"wrap", "tracing,alloc,wrap"}) {
    SCOPED_TRACE(switches);
    Jvm jvm;
    ASSERT_TRUE(jvm.testAgent(switches, "onexit=snapshot").vmOption("-Xverify:all").run("instrumented.Natives"));
    EXPECT_EQ(jvm.out(), "done\n");
    EXPECT_EQ(jvm.err(), "");
    // The method must count as native in both runs, but as instrumented only when tracing and
    // allocation recording are on, so wrapping by itself must not set that mark.
    const int flags = snapshotOf(jvm).findMethods("instrumented.Natives$Base.sum").at(0).flags;
    EXPECT_TRUE(flags & METHOD_NATIVE);
    EXPECT_EQ((flags & METHOD_INSTRUMENTED) != 0, switches != std::string("wrap"));
  }
}

}  // namespace
