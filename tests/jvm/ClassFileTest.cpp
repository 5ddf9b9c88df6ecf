/*
 * Parses class files, writes them back or edits them, and judges the outcome in two ways: by a
 * small reader of its own that splits the bytes into constant pool, stack maps and the rest, and
 * by JVMs that link or run the result. The round-trip tests send whole libraries through
 * expectRoundTrips. The editing tests store edited classes where they take the place of the
 * originals and compare a plain JVM with one that sees the edits. The fixture for hand-made
 * classes only gathers them during a test and runs them together in one JVM at its end.
 */
#include <gmock/gmock.h>

#include "support/ClassBytes.h"
#include "support/Emulation.h"
#include "support/RealClasses.h"
#include "support/SampleEdit.h"

namespace {

using enum Opcode;
using testing::ElementsAre;
using testing::StartsWith;

// A class file taken apart without the help of the code under test.
class Outline {
 public:
  // The calls follow the layout of a class file: magic number and version, pool, flags with this
  // and super class, interfaces, fields, methods, attributes. All of them advance the same
  // position, so none can be left out or moved. The pool must come before the members, whose
  // attribute names are looked up in it.
  explicit Outline(std::string_view bytes) : myBytes(bytes) {
    copy(8);
    readPool();
    copy(6);
    copy(2 * copyNumber(2));
    for (int table = 0; table < 2; table++) {
      // Fields and methods share this layout: 6 bytes of flags, name and descriptor, then
      // attributes. The member count goes into `rest`, so a lost member shows up there.
      for (int members = copyNumber(2); members > 0; members--) {
        copy(6);
        readAttributes();
      }
    }
    readAttributes();
  }

  // A view into the bytes given to the constructor, which must outlive this object.
  std::string_view pool;
  std::string stackMaps;
  std::string rest;  // without the lengths and counts that depend on the other two

 private:
  // The position moves before substr runs, which gets the old one. A count that reaches past the
  // end gives a shorter view, and a start past the end throws.
  std::string_view take(size_t count) { return myBytes.substr(std::exchange(myAt, myAt + count), count); }
  void copy(size_t count) { rest += take(count); }

  // Numbers are big-endian: the bytes 1 and 44 give 1 << 8 | 44 = 300. The bytes are unsigned so
  // that those from 128 up do not turn negative.
  int number(int width) {
    int value = 0;
    for (const unsigned char byte : take(width)) value = value << 8 | byte;
    return value;
  }

  int copyNumber(int width) {
    // Copies without moving on; number() then reads the same bytes and moves past them.
    rest += myBytes.substr(myAt, width);
    return number(width);
  }

  void readPool() {
    constexpr int BODY_SIZE_BY_TAG[] = {0, 0, 0, 4, 4, 8, 8, 2, 2, 4, 4, 4, 4, 0, 0, 3, 2, 4, 4, 2, 2};
    // The stored count is one more than the last index, and entry 0 stays empty. It is kept out of
    // `pool` and `rest`, as it changes when constants are appended.
    myTexts.resize(number(2));
    const size_t start = myAt;
    for (size_t i = 1; i < myTexts.size(); i++) {
      const int tag = number(1);
      // Only a text (tag 1) has a length of its own; the table gives the others by tag.
      myTexts[i] = take(tag == 1 ? number(2) : BODY_SIZE_BY_TAG[tag]);
      // A long or double takes up two indexes. Without the extra step, each later name would be
      // found under the wrong index.
      if (BODY_SIZE_BY_TAG[tag] == 8) i++;
    }
    pool = myBytes.substr(start, myAt - start);
  }

  void readAttributes() {
    for (int count = number(2); count > 0; count--) {
      // The name enters `rest` as text, not as an index. The attribute count and length are read
      // but not recorded, since the stack map inside a method's code influences them.
      const std::string_view name = myTexts[number(2)];
      const int length = number(4);
      if (name == "StackMapTable") {
        stackMaps += take(length);
        continue;
      }
      rest += name;
      // Code is entered rather than copied, because the stack maps are nested in it.
      name == "Code" ? readCode() : copy(length);
    }
  }

  // Stack and locals limits, the code behind its 4-byte length, handlers of 8 bytes each, then
  // nested attributes, which come back through readAttributes.
  void readCode() {
    copy(4);
    copy(copyNumber(4));
    copy(8 * copyNumber(2));
    readAttributes();
  }

  std::string_view myBytes;
  size_t myAt = 0;
  std::vector<std::string_view> myTexts;
};

// Every frame of the class in its longest form.
std::vector<int> framesOf(const ClassFile& classFile) {
  std::vector<int> numbers;
  for (const auto& method : classFile.getMethods()) {
    const CodeAttribute* code = method->getCodeAttribute();
    const FrameList* frames = code != nullptr ? code->getStackMapFrames() : nullptr;
    // Entry 0 is left out. Methods without code or frames add nothing.
    for (int i = 1; frames != nullptr && i < frames->size(); i++) {
      const StackMapFrame& frame = (*frames)[i];
      // The sizes keep different frames apart: one type among the locals and the same one on the
      // stack would otherwise give equal numbers.
      numbers.insert(numbers.end(), {frame.offset, frame.locals.size(), frame.stack.size()});
      for (const VerificationTypes* types : {&frame.locals, &frame.stack}) {
        for (const VerificationType type : *types) numbers.insert(numbers.end(), {int(type.getTag()), type.getData()});
      }
    }
  }
  return numbers;
}

// Parsing may append constants, and frames are written last and in their shortest form. All else stays.
// Returns the share of classes that are the same byte for byte behind the pool.
double expectRoundTrips(const std::vector<std::string>& classFiles) {
  int identical = 0;
  for (const std::string& original : classFiles) {
    const auto parsed = parseClass(original);
    const std::string written = bytesOf(*parsed);
    const Outline before(original), after(written);
    // Points into `parsed`, which has to live as long as the messages are built.
    const char* name = parsed->getSignature().c_str();
    EXPECT_TRUE(after.pool.starts_with(before.pool)) << name;
    EXPECT_TRUE(after.rest == before.rest) << name;
    // Compares everything behind the original pool with the end of the new file, so appended
    // constants do not count as a difference.
    if (written.ends_with(std::string_view(before.pool.end(), original.data() + original.size()))) {
      identical++;
    } else {
      // The frames were rewritten: they may only get shorter, and must mean the same once parsed
      // again.
      EXPECT_LE(after.stackMaps.size(), before.stackMaps.size()) << name;
      EXPECT_EQ(framesOf(*parseClass(written)), framesOf(*parsed)) << name;
    }
    // Ends at the first class that fails. The share is still taken of all classes, so it drops as
    // well.
    if (testing::Test::HasFailure()) break;
  }
  testing::Test::RecordProperty("classes", static_cast<int>(classFiles.size()));
  testing::Test::RecordProperty("identical", identical);
  // The callers check first that there are classes; 0 / 0 would be NaN.
  return static_cast<double>(identical) / static_cast<double>(classFiles.size());
}

ClassSources libraries() {
  return isEmulated() ? ClassSources{"/usr/share/java/commons-lang3.jar"} : thirdPartyJars();
}

TEST(ClassFileRoundTrip, KeepsEveryClassOfTheRuntimeImage) {
  SKIP_IF_EMULATED("this would take minutes");
  const std::vector<std::string> classFiles = classFilesOf({});
  ASSERT_GT(classFiles.size(), 20000u);
  EXPECT_GT(expectRoundTrips(classFiles), 0.99);
}

TEST(ClassFileRoundTrip, KeepsThirdPartyClasses) {
  const std::vector<std::string> classFiles = classFilesOf(libraries());
  ASSERT_GT(classFiles.size(), isEmulated() ? 300u : 5000u);
  EXPECT_GT(expectRoundTrips(classFiles), 0.8);
}

// The signature has slashes for the packages, so java/util/zip/Adler32 lands in the directory tree
// that a class path or module patch expects.
void store(ClassFile& classFile, const TempDirectory& directory) {
  putFile(directory / (classFile.getSignature() + ".class").c_str(), bytesOf(classFile));
}

// One class is spoilt, to show that the JVM really looks at these. Returns the number of methods edited.
int editInto(const TempDirectory& directory, const ClassSources& sources, bool areFromJavac, const char* spoilt) {
  int edited = 0;
  for (const std::string& bytes : classFilesOf(sources)) {
    const auto classFile = parseClass(bytes);
    if (classFile->getSignature() == "module-info") continue;
    const bool isFromJavac = areFromJavac && !classFile->getSourceName().isEmpty();  // jlink generates some
    // The JVM would take code in Object.finalize() for a finalizer of every object.
    if (classFile->getSuperClassSignature() != nullptr) edited += SampleEdit::applyToAll(*classFile, isFromJavac);
    if (classFile->getSignature() == spoilt) {
      // Leaves the method no locals and no stack. Its arguments, `this` included, then have no
      // room, which the JVM reports as a ClassFormatError.
      classFile->getMethods()[0]->getCodeAttribute()->resetForEmptyMethodBody(0, 0);
    }
    store(*classFile, directory);
  }
  return edited;
}

TEST(ClassFileEditing, TheJvmRunsOnAnEditedBaseModuleAndVerifiesAllOfIt) {
  SKIP_IF_EMULATED("this would take minutes");
  const TempDirectory directory;
  EXPECT_GT(editInto(directory, {"java.base"}, true, "java/util/zip/Adler32"), 50000);

  Jvm plain, patched;
  patched.vmOption("--patch-module=java.base=" + directory.path().string());
  // Exactly one difference may remain. None would mean that the patch was not looked at, and a
  // second one that an edit broke a class.
  EXPECT_THAT(differences(linkClasses(plain, {"java.base"}), linkClasses(patched, {"java.base"})),
              ElementsAre(StartsWith("java/util/zip/Adler32 java.lang.ClassFormatError")));
}

TEST(ClassFileEditing, EditedThirdPartyClassesVerify) {
  const TempDirectory directory;
  EXPECT_GT(editInto(directory, libraries(), false, "org/apache/commons/lang3/BitField"), isEmulated() ? 3000 : 50000);

  Jvm plain, edited;
  edited.classPath(directory.path());  // which is searched before the jars
  EXPECT_THAT(differences(linkClasses(plain, libraries()), linkClasses(edited, libraries())),
              ElementsAre(StartsWith("org/apache/commons/lang3/BitField java.lang.ClassFormatError")));
}

// Collects hand-made classes, and calls their run(int) with 0 to 3.
class ClassFileRuns : public testing::Test {
 protected:
  // Writes the class as it is now; later edits do not reach the file. The expected lines grow in
  // the order of the names, which is the order in which the JVM is told to call them.
  void add(ClassFile& classFile, const std::string& results) {
    store(classFile, myDirectory);
    myNames.push_back(classFile.getSignature().c_str());
    myExpected += myNames.back() + ": " + results + "\n";
  }

  // Runs after each test body, also one that an ASSERT has left early. Verification is forced for
  // all classes, so a wrong frame fails here even if the results are right.
  void TearDown() override {
    Jvm jvm;
    ASSERT_TRUE(jvm.vmOption("-Xverify:all").classPath(myDirectory.path()).run("classes.CallEach", myNames));
    EXPECT_EQ(jvm.out(), myExpected);
  }

 private:
  TempDirectory myDirectory;
  Jvm::Arguments myNames;
  std::string myExpected;
};

TEST_F(ClassFileRuns, SwitchesAtEachAlignmentWithAndWithoutFrames) {
  // Bits 0 and 1 give the leading nops, bit 2 the kind of switch, bit 3 the class version: 13 is
  // one nop, a tableswitch and version 49, which is verified without frames.
  for (int variant = 0; variant < 16; variant++) {
    const int lead = variant & 3;
    const bool isTable = variant & 4;
    ClassBuilder builder("Switch" + std::to_string(variant), variant & 8 ? 49 : 52);

    const int switchPc = lead + 1;
    // The operands must start at a multiple of 4. Without nops the switch is at 1, the padding 2
    // and the operands start at 4; with three nops these are 4, 3 and 8.
    const int padding = 3 - switchPc % 4;
    const int first = 1 + padding + (isTable ? 20 : 24);  // from the switch to the code behind it
    // Offsets count from the switch itself. Each target is a bipush and an ireturn, 3 bytes, hence
    // first, first + 3 and first + 6. The default comes first and returns 10, for 0 and 3.
    const std::string cases = isTable ? u4(1, 2, first + 3, first + 6) : u4(2, 1, first + 3, 2, first + 6);
    const std::string code = nops(lead) + u1(ILoad0, isTable ? TableSwitch : LookupSwitch) + nops(padding) + u4(first) +
                             cases + u1(BIPush, 10, IReturn, BIPush, 11, IReturn, BIPush, 12, IReturn);
    // These one-byte frames hold the distance from the previous frame less one, except the first,
    // which holds its position. So 2 means 3 bytes further on.
    builder.addRun(
        {.code = code, .attributes = {builder.table("StackMapTable", {u1(switchPc + first), u1(2), u1(2)})}});

    const auto classFile = builder.parse();
    // The second round edits code that has already been edited.
    for (int round = 0; round < 2; round++) EXPECT_EQ(SampleEdit::applyToAll(*classFile, true), 1);
    add(*classFile, "10 11 12 10");
  }
}

// Inserts nops behind the instruction at `pc`. A refusal must leave the class as it was.
bool insertNops(ClassFile& classFile, int pc, int count) {
  const std::string before = bytesOf(classFile);
  CodeAttribute& code = *classFile.getMethods()[0]->getCodeAttribute();
  ByteCodeGenerator block;
  while (block.length() < count) block.push(Nop);
  CodeEditor editor(code);
  editor.insertAfter(Instruction(code.getCode(), pc), block);
  const bool applied = editor.apply();
  // Holds in both directions: a refusal leaves the bytes equal, and a success must change them.
  EXPECT_EQ(bytesOf(classFile) != before, applied);
  return applied;
}

TEST_F(ClassFileRuns, JumpsAndCodeGrowUpToTheirLimits) {
  // Each room is a limit less what is used already. Forward jumps from 1 to 7, a distance of 6 out
  // of 32767; Backward from 4 to 0, 4 out of 32768; Far is 15 bytes long out of 65535, and its way
  // back is a goto_w, as a 16-bit offset would not reach.
  const struct {
    const char* name;
    std::string code;
    std::string frame;
    int pc;
    int room;
    const char* results;
  } cases[] = {
      {"Forward", u1(ILoad0, IfEq) + u2(6) + u1(IInc, 0, 10, ILoad0, IReturn), u1(7), 4, 32767 - 6, "0 11 12 13"},
      {"Backward", u1(IInc, 0, -2, ILoad0, IfGt) + u2(-4) + u1(ILoad0, IReturn), u1(0), 0, 32768 - 4, "-2 -1 0 -1"},
      {"Far", u1(Nop, ILoad0, IfLe) + u2(11) + u1(IInc, 0, -1, GotoW) + u4(-8) + u1(ILoad0, IReturn), u1(0, 12), 0,
       65535 - 15, "0 0 0 0"},
  };
  for (const auto& test : cases) {
    ClassBuilder builder(test.name);
    // Every frame here is a single byte, so the size of the text is also the number of frames.
    builder.addRun(
        {.code = test.code, .attributes = {builder.attribute("StackMapTable", u2(test.frame.size()) + test.frame)}});
    const auto classFile = builder.parse();
    // One nop too many comes first, so that the exact fit is then tried on a class that a refusal
    // has left alone.
    EXPECT_FALSE(insertNops(*classFile, test.pc, test.room + 1)) << test.name;
    EXPECT_TRUE(insertNops(*classFile, test.pc, test.room)) << test.name;
    add(*classFile, test.results);
  }
}

TEST_F(ClassFileRuns, CopiedAndGeneratedBodies) {
  ClassBuilder builder("Copied");
  builder.addMethod(ACC_PUBLIC | ACC_STATIC | ACC_NATIVE, "run", "(I)I");
  builder.addMethod(ACC_STATIC | ACC_NATIVE, "model", "(I)I");
  builder.text("Code");
  const auto classFile = builder.parse();

  ByteCodeGenerator body;
  generateVariableLoad(body, "I", 0);
  // The block is skipped for any argument but 0, which alone gives -300.
  body.if_begin(IfNe);
  body.pushIntConstant(-300);
  // Slot 300 does not fit into a one-byte index, so store and load need their wide form.
  generateVariableStore(body, "I", 300);
  generateVariableLoad(body, "I", 300);
  generateReturn(body, "I");
  body.if_end();
  body.pushPoolConstant(classFile->findOrCreateIntInfo(1234567));
  generateReturn(body, "I");

  MethodInfo& model = *classFile->findMethod("model", "(I)I");
  // The JVM rejects a native method that has code, so the flag has to go.
  model.makeNotNative();
  CodeAttribute* code = model.createCodeAttribute();
  model.parseStackMapTable(*classFile);
  body.applyToCodeAttribute(code);
  // 301 locals, because slot 300 is the highest in use, and one stack entry.
  code->resetForEmptyMethodBody(301, 1);
  code->addStackMapFrames(body.getBranchTargets(), 0, {}, StackMapFrame::NEVER, false);

  MethodInfo& run = *classFile->findMethod("run", "(I)I");
  run.makeNotNative();
  run.copyAttributesFrom(model);
  bytesOf(*classFile);  // must not use up the copy's frames
  add(*classFile, "-300 1234567 1234567 1234567");
}

}  // namespace
