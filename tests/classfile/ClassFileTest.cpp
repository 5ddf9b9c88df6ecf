#include <gmock/gmock.h>

#include "support/ClassBytes.h"
#include "support/LogCapture.h"

namespace {

using enum Opcode;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string TRIVIAL_CODE = u1(ILoad0, IReturn);

std::vector<std::string> textsOf(const RVector<RString>& texts) {
  return {texts.begin(), texts.end()};
}

TEST(ClassFile, CarriesEveryKindOfConstantThrough) {
  ClassBuilder builder;
  const int wide = builder.constant(u1(5) + u4(0x80000000, 1), 2);
  builder.constant(u1(6) + u4(0x7ff00000, 1), 2);  // signalling NaNs
  builder.constant(u1(4) + u4(0x7f800001));
  for (const int tag : {3, 9, 10, 11, 12, 17, 18}) builder.constant(u1(tag) + u2(1, 2));
  for (const int tag : {8, 16, 19, 20}) builder.constant(u1(tag) + u2(1));
  builder.constant(u1(15, 9) + u2(1));
  builder.attributes = {builder.attribute("Signature", u2(1)), builder.attribute("Synthetic", "")};

  const auto classFile = parseClass(builder.bytes() + "ignored");
  EXPECT_EQ(classFile->getConstantPool().get<ConstantLongInfo>(wide).getValue(), INT64_MIN + 1);
  EXPECT_EQ(classFile->getConstantPool()[wide + 1], nullptr);
  EXPECT_EQ(bytesOf(*classFile), builder.bytes());
}

TEST(ClassFile, ReportsAnUnknownConstant) {
  const LogCapture log;
  ClassBuilder builder;
  builder.constant(u1(21));
  EXPECT_TRUE(builder.parse()->parseFailed());
  EXPECT_THAT(log.text(), HasSubstr("Unknown Constant Pool Info tag: 21"));
}

TEST(ClassFile, RefusesMalformedBytes) {
  const LogCapture log;
  using Damage = void (*)(ClassBuilder&);
  const std::pair<const char*, Damage> cases[] = {
      {"class without a name", [](ClassBuilder& b) { b.constant(u1(7) + u2(0)); }},
      {"kind of method handle", [](ClassBuilder& b) { b.constant(u1(15, 10) + u2(1)); }},
      {"long in the last slot", [](ClassBuilder& b) { b.constant(u1(5) + u4(0, 0)); }},
      {"attribute named by a class", [](ClassBuilder& b) { b.attributes = {u2(b.thisClass()) + u4(0)}; }},
      {"huge attribute", [](ClassBuilder& b) { b.attributes = {u2(b.text("X")) + u4(INT_MAX)}; }},
      {"negative length", [](ClassBuilder& b) { b.attributes = {u2(b.text("X")) + u4(-1)}; }},
      {"body beyond its length", [](ClassBuilder& b) { b.attributes = {b.attribute("SourceFile", "") + u2(1)}; }},
      {"body short of its length", [](ClassBuilder& b) { b.attributes = {b.attribute("Deprecated", "x")}; }},
      {"no code", [](ClassBuilder& b) { b.addRun({""}); }},
      {"too much code", [](ClassBuilder& b) { b.addRun({nops(65536)}); }},
      {"empty range", [](ClassBuilder& b) { b.addRun({.code = TRIVIAL_CODE, .handlers = {u2(1, 1, 0, 0)}}); }},
      {"unended class name", [](ClassBuilder& b) { b.addMethod(0, "m", "(La)V", {b.code({TRIVIAL_CODE})}); }},
      {"unknown type", [](ClassBuilder& b) { b.addMethod(0, "m", "(X)V", {b.code({TRIVIAL_CODE})}); }},
  };
  for (const auto& [name, damage] : cases) {
    ClassBuilder builder;
    damage(builder);
    EXPECT_THROW(builder.parse(), ZFXRuntimeException) << name;
  }
  EXPECT_THAT(log.text(), HasSubstr("unexpected java type: 88"));

  const std::string whole = ClassBuilder().addRun({TRIVIAL_CODE}).bytes();
  for (size_t size = 0; size < whole.size(); size++) {
    EXPECT_THROW(parseClass(whole.substr(0, size)), ZFXRuntimeException) << size;
  }
}

TEST(ClassFile, KeepsAttributesRawWhereTheFormatDoesNotDefineThem) {
  ClassBuilder builder("Sample", 49);
  builder.addRun({.code = TRIVIAL_CODE, .attributes = {builder.attribute("Code", "nested")}});
  builder.attributes = {builder.attribute("Code", "junk"), builder.attribute("LineNumberTable", "x")};
  builder.fields = {u2(0, 1, 1) + counted({builder.attribute("SourceFile", "")})};
  EXPECT_EQ(bytesOf(*builder.parse()), builder.bytes());
}

TEST(ClassFile, FailsToWriteWhatDoesNotFit) {
  const LogCapture log;
  auto classFile = ClassBuilder().parse();
  classFile->findOrCreateUtf8(std::string(65535, 'x'));
  for (int i = 0; classFile->getConstantPool().size() < 65535; i++) classFile->findOrCreateIntInfo(i);
  EXPECT_NO_THROW(parseClass(bytesOf(*classFile)));
  classFile->findOrCreateIntInfo(-1);
  EXPECT_THROW(bytesOf(*classFile), ZFXRuntimeException);

  classFile = ClassBuilder().parse();
  classFile->findOrCreateUtf8(std::string(65536, 'x'));
  EXPECT_THROW(bytesOf(*classFile), ZFXRuntimeException);

  ClassBuilder builder;
  for (int i = 0; i < 65535; i++) builder.addMethod(0, "m", "()V");
  classFile = builder.parse();
  classFile->findOrCreateMethod("more", "()V", 0);
  EXPECT_THROW(bytesOf(*classFile), ZFXRuntimeException);

  builder = ClassBuilder();
  builder.text({"a\0", 2});
  classFile = builder.parse();
  EXPECT_THROW(bytesOf(*classFile), ZFXRuntimeException);
}

TEST(ClassFile, FindsTheLowestEqualConstantOrAppendsOne) {
  ClassBuilder builder;
  const int twice = builder.text("twice");
  builder.constant(u1(1) + u2(5) + "twice");
  const int number = builder.constant(u1(3) + u4(-7));
  builder.constant(u1(3) + u4(-7));
  builder.type("Sample");
  const auto classFile = builder.parse();
  const ConstantPool& pool = classFile->getConstantPool();
  const int size = pool.size();

  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(classFile->findOrCreateUtf8("twice"), twice);
    EXPECT_EQ(classFile->findOrCreateIntInfo(-7), number);
    EXPECT_EQ(classFile->findOrCreateConstantClass("Sample"), builder.thisClass());
    EXPECT_EQ(classFile->findOrCreateLongInfo(-7), size);
    EXPECT_EQ(classFile->findOrCreateStringInfo("new"), size + 3);
    EXPECT_EQ(classFile->findOrCreateMethodRef("a/B", "m", "()V"), size + 9);
    EXPECT_EQ(pool.size(), size + 10);
  }
  EXPECT_EQ(concat(pool.getText(size + 4), pool.getText(size + 5), pool.getText(size + 6)), "()Vma/B");
  const ConstantAnyMethodRefInfo& method = *pool.findAnyMethodRef(size + 9);
  EXPECT_EQ(concat(method.getClassSignature(pool), method.getMethodName(pool), method.getMethodSignature(pool)),
            "a/Bm()V");
}

TEST(ClassFile, AnswersQuestionsAboutTheClass) {
  ClassBuilder b("a/B");
  const int self = b.thisClass(), other = b.type("a/Other"), member = b.type("a/B$C"), local = b.type("a/B$1");
  b.interfaces = {u2(other)};
  b.attributes = {b.attribute("SourceFile", u2(b.text("B.java"))),
                  b.table("InnerClasses",
                          {u2(member, self, 0, 0), u2(self, 0, 0, 0), u2(local, 0, 0, 0), u2(other, member, 0, 0)})};
  b.addMethod(0, "m", "()V", {b.table("Exceptions", {u2(other)}), b.table("Exceptions", {u2(member)})});
  b.addMethod(ACC_SYNTHETIC, "m", "(IJ[[La)b;Z)Lc)V;");
  const auto classFile = b.parse();

  EXPECT_EQ(*classFile->getSuperClassSignature(), "java/lang/Object");
  EXPECT_EQ(classFile->getSourceName(), "B.java");
  EXPECT_TRUE(classFile->hasDirectInterface("a/Other"));
  EXPECT_FALSE(classFile->hasDirectInterface("a/B"));
  RVector<RString> names;
  classFile->fillInnerClassNames(names);
  bool more = false;
  classFile->findFirstMethod("m", more)->fillExceptions(names);
  EXPECT_THAT(textsOf(names), ElementsAre("a.B$C", "a.B$1", "a/Other", "a/B$C"));
  EXPECT_TRUE(more);

  const MethodInfo& odd = *classFile->getMethods()[1];
  EXPECT_THAT(textsOf(odd.getParameterTypes()), ElementsAre("I", "J", "[[La)b;", "Z"));
  EXPECT_EQ(odd.getReturnType(), "Lc)V;");
  EXPECT_FALSE(odd.isVoid() || odd.isSyntheticAndBridge());

  EXPECT_EQ(classFile->findOrCreateMethod("m", "()V", ACC_NATIVE), 0);
  EXPECT_EQ(classFile->findOrCreateMethod("n", "()V", ACC_NATIVE), 2);
  EXPECT_FALSE(classFile->findMethod("m", "()V")->isNative());
  EXPECT_TRUE(parseClass(bytesOf(*classFile))->findFirstMethod("n", more)->isNative());
  EXPECT_FALSE(more);
}

TEST(ClassFile, RaisesItsVersionOnlyWhereNoFramesAreNeeded) {
  const LogCapture log;
  const auto classFile = ClassBuilder("Sample", 48).parse();
  classFile->raiseMajorVersion(VERSION_WITH_CLASS_LITERALS);
  classFile->raiseMajorVersion(45);
  EXPECT_EQ(bytesOf(*classFile), ClassBuilder("Sample", 49).bytes());
  EXPECT_THROW(classFile->raiseMajorVersion(VERSION_WITH_FRAMES), ZFXRuntimeException);
}

TEST(ClassFile, PatchesTextsAndRemovesMacroMethods) {
  ClassBuilder builder;
  const int repeated = builder.text("qqq"), mention = builder.text("x$$m$$y");
  for (const char* name : {"first", "$$m$$", "$$$", "$$kept$$", "$$last"}) builder.addMethod(0, name, "()V");
  auto classFile = builder.parse();
  EXPECT_EQ(classFile->findOrCreateUtf8("qqq"), repeated);

  const RString longText(std::string(40, 'z'));
  classFile->patchConstantPool({"", "q", "qqqq", "$$kept$$"}, {"never", "qq", longText, "onEnter"});
  classFile->removeUnusedMacroMethods();
  EXPECT_EQ(classFile->findOrCreateUtf8(longText + "qq"), repeated);

  classFile = parseClass(bytesOf(*classFile));
  EXPECT_EQ(classFile->getConstantPool().getText(mention), "xy");
  RVector<RString> names;
  for (const auto& method : classFile->getMethods()) names.push(method->getName());
  EXPECT_THAT(textsOf(names), ElementsAre("first", "onEnter", "$$last"));
}

}  // namespace
