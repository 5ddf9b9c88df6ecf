#include "classfile/Instructions.h"
#include "support/InstrumentationFixture.h"

namespace {

using namespace testing;
using enum Opcode;
using Instrumenting = InstrumentationFixture;
using Wrapping = InstrumentationFixture;

// The names of the methods that a method calls, in the order of its code.
std::string callsOf(const ClassFile& classFile, int method = 0) {
  const ConstantPool& pool = classFile.getConstantPool();
  std::string calls;
  for (const Instruction& instruction : Instructions(classFile.getMethods()[method]->getCodeAttribute()->getCode())) {
    if (!instruction.isInvoke()) continue;
    calls += calls.empty() ? "" : " ";
    calls += pool.findAnyMethodRef(instruction.poolIndex())->getMethodName(pool).c_str();
  }
  return calls;
}

// Creates an object on line 40000.
void addCreator(ClassBuilder& builder, const std::string& name, const std::string& descriptor, int padding = 0) {
  const int type = builder.type("B");
  const std::string code = u1(New) + u2(type) + u1(Dup, InvokeSpecial) + u2(builder.methodRef("B", "<init>", "()V")) +
                           nops(padding) + u1(Return);
  const std::string lines = builder.table("LineNumberTable", {u2(0, 40'000)});
  builder.addMethod(0, name, descriptor, {builder.code({.code = code, .attributes = {lines}})});
}

TEST_F(Instrumenting, InsertsTheSequencesThatTheCallbacksExpect) {
  ClassBuilder builder;
  addCreator(builder, "make", "()V");
  const auto classFile = builder.parse();
  const CodeAttribute& code = *classFile->getMethods()[0]->getCodeAttribute();
  const std::string old = stringOf(code.getCode());
  ASSERT_TRUE(instrument(*classFile));

  const LockHolder lock(&ourLock);
  const int method = RMethod::getByName("Sample", "make", "()", "void", "", false);
  const int classId = RMethod::getPerClassMethod("B");
  const auto number = [&](int value) { return u1(LdcW) + u2(classFile->findOrCreateIntInfo(value)); };
  const auto address = [&](const int64_t* counter) {
    return u1(Ldc2W) + u2(classFile->findOrCreateLongInfo(reinterpret_cast<intptr_t>(counter)));
  };
  const auto call = [&](const char* name, const char* descriptor) {
    return u1(InvokeStatic) + u2(classFile->findOrCreateMethodRef("com/quorvex/runtime/Callback", name, descriptor));
  };
  const std::string line = u1(SIPush) + u2(40'000), token = u1(Wide, LLoad, 0, 5);
  const std::string entry = u1(IConstM1, Wide, IStore, 0, 4) + number(method) +
                            address(CallCounting::getCounterPtrImpl(method, CallCounting::ourCounterBlocks)) +
                            call("zfxMethodEntry", "(IJ)J") + u1(Wide, LStore, 0, 5);
  const std::string creation = u1(Dup, Wide, ILoad, 0, 4) + number(classId) + line +
                               address(AllocObjectCounting::getCounterPtr(method, 40'000, classId)) +
                               call("zfxInit", "(Ljava/lang/Object;IISJ)I") + u1(Wide, IStore, 0, 4) + nops(3);
  EXPECT_EQ(stringOf(code.getCode()), entry + old.substr(0, 4) + line + token + call("zfxMethodLine", "(IJ)V") +
                                          old.substr(4, 3) + creation + number(method) + token +
                                          call("zfxMethodExit", "(IJ)V") + u1(Return));
  EXPECT_EQ(code.getMaxStack(), 4 + 12);
  EXPECT_EQ(code.getMaxLocals(), 4 + 3);
}

TEST_F(Instrumenting, ChoosesWhatEachMethodGets) {
  const std::string nothing = "<init>";
  const std::string noLines = "zfxMethodEntry <init> zfxInit zfxMethodExit";
  const std::string all = "zfxMethodEntry zfxMethodLine <init> zfxInit zfxMethodExit";
  const struct {
    std::string expected;
    std::string className = "Sample";
    std::string method = "make";
    std::string descriptor = "()V";
    std::string superName = "Base";
    int padding = 0;
    bool alloc = true;
    bool tracing = true;
  } cases[] = {
      {.expected = "<init> zfxInit", .tracing = false},
      {.expected = "zfxMethodEntry zfxMethodLine <init> zfxMethodExit", .alloc = false},
      {.expected = nothing, .alloc = false, .tracing = false},
      {.expected = nothing, .method = "filtered"},
      {.expected = nothing, .className = "java/lang/Object", .method = "finalize"},
      {.expected = all, .method = "finalize"},
      {.expected = nothing, .className = "java/lang/VirtualThread$1"},
      {.expected = nothing, .className = "jdk/internal/vm/Continuation"},
      {.expected = noLines, .superName = "org/apache/jasper/runtime/HttpJspBase"},
      {.expected = noLines,
       .method = "_jspService",
       .descriptor = "(Ljavax/servlet/http/HttpServletRequest;Ljavax/servlet/http/HttpServletResponse;)V"},
      {.expected = all, .method = "_jspService"},
      {.expected = all, .padding = 2047 - 8},
      {.expected = noLines, .padding = 2048 - 8},
      {.expected = all, .method = "<clinit>", .padding = 3000},
      {.expected = all, .className = "Sample$$Lambda", .padding = 3000},
  };
  for (const auto& test : cases) {
    ClassBuilder builder(test.className, 52, test.superName);
    addCreator(builder, test.method, test.descriptor, test.padding);
    const auto classFile = builder.parse();
    EXPECT_EQ(instrument(*classFile, test.alloc, test.tracing), test.expected != nothing) << "case " << &test - cases;
    EXPECT_EQ(callsOf(*classFile), test.expected) << "case " << &test - cases;
  }
  EXPECT_THAT(myLog.text(), HasSubstr("-skip (bci_filter): Sample.filtered()"));
  EXPECT_THAT(myLog.text(), HasSubstr("tracing=off: large method: 2048 Sample.make()"));
}

TEST_F(Instrumenting, TellsOfCodeThatItCannotRecord) {
  ClassBuilder builder;
  const int type = builder.type("B");
  builder.addRun({.code = u1(New) + u2(type) + u1(Dup, Pop, InvokeSpecial) + u2(type) + u1(NewArray, 10, IReturn)});
  EXPECT_TRUE(instrument(*builder.parse()));
  EXPECT_THAT(myLog.text(), AllOf(HasSubstr("bad bytecode pattern (scala?): Sample run"),
                                  HasSubstr("warning: INVOKESPECIAL in Sample: unexpected tag 7")));

  EXPECT_THROW(instrument(*ClassBuilder().addRun({.code = u1(NewArray, 12, IReturn)}).parse()), ZFXRuntimeException);
  EXPECT_THAT(myLog.text(), HasSubstr("unexpected primitive type: 12"));
}

TEST_F(Wrapping, SparesTheNativesThatCannotBearIt) {
  const char* const oldIntrinsic = "Ljdk/internal/HotSpotIntrinsicCandidate;";
  const char* const intrinsic = "Ljdk/internal/vm/annotation/IntrinsicCandidate;";
  const struct {
    bool isWrapped;
    const char* className;
    const char* method;
    const char* annotation = "Ljava/lang/Deprecated;";
  } cases[] = {
      {true, "a/B", "registerNatives"},
      {false, "java/lang/Runtime", "registerNatives"},
      {false, "java/lang/ClassValue", "m"},
      {false, "jdk/internal/loader/NativeLibraries", "m"},
      {false, "jdk/internal/reflect/Reflection", "m"},
      {false, "jdk/internal/vm/Continuation", "m"},
      {true, "java/lang/System", "arraycopy", intrinsic},
      {true, "java/lang/System", "currentTimeMillis"},
      {false, "java/lang/System", "nanoTime"},
      {false, "java/lang/System", "identityHashCode"},
      {true, "java/lang/Object", "wait"},
      {false, "java/lang/Object", "hashCode"},
      {true, "java/lang/Thread", "sleep"},
      {false, "java/lang/Thread", "currentThread"},
      {false, "a/B", "m", oldIntrinsic},
      {false, "a/B", "m", intrinsic},
  };
  for (const auto& [isWrapped, className, method, annotation] : cases) {
    ClassBuilder builder(className);
    const std::string annotations = builder.table("RuntimeVisibleAnnotations", {u2(builder.text(annotation), 0)});
    builder.addMethod(ACC_NATIVE, method, "()V", {annotations});
    const auto classFile = builder.parse();
    EXPECT_EQ(wrap(*classFile), isWrapped) << className << '.' << method;
    EXPECT_FALSE(wrap(*classFile)) << "twice: " << className << '.' << method;
    EXPECT_EQ(classFile->getMethods().size(), isWrapped ? 2 : 1);
  }
}

TEST_F(Wrapping, ReadsOddDescriptorsAndRefusesBrokenOnes) {
  const auto withNative = [](const char* descriptor) {
    ClassBuilder builder;
    builder.addMethod(ACC_NATIVE | ACC_STATIC, "m", descriptor);
    return builder.parse();
  };
  const auto classFile = withNative("(JI[[La)Lb;D)J");
  ASSERT_TRUE(wrap(*classFile));
  const int native = classFile->findOrCreateMethodRef("Sample", "$$ZFX$$m", "(JI[[La)Lb;D)J");
  EXPECT_EQ(stringOf(classFile->getMethods()[0]->getCodeAttribute()->getCode()),
            u1(LLoad0, ILoad2, ALoad3, DLoad, 4, InvokeStatic) + u2(native) + u1(LReturn));

  EXPECT_THROW(wrap(*withNative("(I[QI)V")), ZFXRuntimeException);
  EXPECT_THAT(myLog.text(), HasSubstr("Invalid descriptor: QI)V"));
}

}  // namespace
