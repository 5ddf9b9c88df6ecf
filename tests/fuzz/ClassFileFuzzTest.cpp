#include <gtest/gtest.h>

#include "classfile/Detectors.h"
#include "support/ClassBytes.h"
#include "support/Fuzz.h"
#include "support/LogCapture.h"
#include "support/RealClasses.h"
#include "support/SampleEdit.h"

namespace {

// Each step is tried even if another has refused the class.
template <typename Step>
bool succeeds(Step step) {
  try {
    step();
    return true;
  } catch (const ZFXRuntimeException&) {
    return false;
  }
}

void readEverything(const ClassFile& classFile) {
  RVector<RString> texts;
  RString text;
  bool flag = false;
  succeeds([&] {
    classFile.hasMatchingAnnotation("none");
    classFile.fillMethodPatterns(texts, text, texts, flag);
    classFile.fillInnerClassNames(texts);
    classFile.hasDirectInterface(classFile.getSourceName());
    classFile.getSuperClassSignature();
  });
  for (const auto& method : classFile.getMethods()) {
    succeeds([&] {
      RVector<CallbackParameter> parameters;
      method->fillCallbackParameters(parameters);
      method->hasMatchingAnnotation("none");
      method->fillExceptions(texts);
      if (const CodeAttribute* code = method->getCodeAttribute()) NewOpCodeDetector::getNewOpCodeType(code->getCode());
    });
  }
}

void exercise(const std::string& input) {
  // A block of exactly the input's size, so that the sanitizer sees a read of one byte too many.
  const std::vector<unsigned char> bytes(input.begin(), input.end());
  DataInput in(bytes);
  std::unique_ptr<ClassFile> classFile;
  if (!succeeds([&] { classFile = std::make_unique<ClassFile>(in); }) || classFile->parseFailed()) return;
  readEverything(*classFile);

  // Whatever gets written can be read again, and is then written the same.
  for (const bool edits : {false, true}) {
    std::string written;
    if (edits && !succeeds([&] { SampleEdit::applyToAll(*classFile, true); })) return;
    if (!succeeds([&] { written = bytesOf(*classFile); })) return;
    EXPECT_TRUE(bytesOf(*parseClass(written)) == written);
  }
}

// Most of a real class is text. In this one nearly every byte is structure.
std::string denseClass() {
  using enum Opcode;
  ClassBuilder b;
  const std::string code = u1(TableSwitch) + nops(3) + u4(24, 0, 1, 44, 47) + u1(LookupSwitch) + nops(3) +
                           u4(20, 1, 7, -24) + u1(New, 0, 2, Wide, IInc, 0, 1, 0, 1, IfEq, 0, 3, GotoW) + u4(5) +
                           u1(IReturn);
  const std::string frames = b.table("StackMapTable", {u1(24), u1(252, 0, 19, 4), u1(66, 8, 0, 44), u1(250, 0, 8),
                                                       u1(255) + u2(4, 1) + u1(7) + u2(2, 1) + u1(1)});
  const std::string variables = b.table("LocalVariableTable", {u2(0, 62, 1, 1, 0), u2(44, 3, 1, 1, 1)});
  const std::string parameter =
      u2(1, b.text("Lcom/quorvex/probes/Param;"), 1, b.text("value")) + u1('I') + u2(b.constant(u1(3) + u4(1)));
  b.addMethod(0, "m", "(J)I",
              {b.code({.code = code,
                       .handlers = {u2(0, 44, 47, 0), u2(24, 62, 47, 2)},
                       .attributes = {b.table("LineNumberTable", {u2(0, 1), u2(44, 2)}), variables, frames}}),
               b.attribute("RuntimeInvisibleParameterAnnotations", u1(1) + parameter)});
  b.attributes = {b.table("RuntimeInvisibleAnnotations", {u2(1, 1, 1) + u1('[', 0, 1, '@') + u2(1, 0)})};
  return b.bytes();
}

TEST(ClassFileFuzzTest, HandMadeClass) {
  const LogCapture log;
  ASSERT_EQ(SampleEdit::applyToAll(*parseClass(denseClass()), true), 1);
  fuzz({denseClass()}, exercise);
}

TEST(ClassFileFuzzTest, CompiledClasses) {
  const LogCapture log;
  std::vector<std::string> seeds = classFilesOf({"java.logging"});
  std::erase_if(seeds, [](const std::string& bytes) { return bytes.size() > 4000; });
  fuzz(seeds, exercise);
}

}  // namespace
