// Probes on every method of real programs.

#include <gmock/gmock.h>

#include "classfile/CodeAnalysis.h"
#include "classfile/Instructions.h"
#include "classfile/TypedInstructions.h"
#include "db/Records.h"
#include "support/ClassBytes.h"
#include "support/Emulation.h"
#include "support/Transparency.h"

namespace {

using testing::IsEmpty;

class WeavingSweep : public testing::Test {
 protected:
  WeavingSweep() { jvm.agent("onexit=snapshot"); }

  static Jvm::Arguments withProbes() {
    return {"weaving.WithProbes",
            "weaving.Everywhere$Tested,weaving.Everywhere$Boxing,"
            "weaving.Everywhere$Timed,weaving.Everywhere$Replacing"};
  }

  // The least numbers of methods, by the beginning of the class name.
  void expectWoven(const std::map<std::string, int>& counts) const {
    const Snapshot snapshot = snapshotOf(jvm);
    for (const auto& [prefix, least] : counts) {
      EXPECT_GT(countMethods(snapshot, METHOD_WOVEN_BY_PROBE, prefix), least) << prefix;
    }
    const auto isRefusal = [](const std::string& line) { return line.find(" not instrumented by ") != line.npos; };
    const auto refusals = std::ranges::count_if(linesOf(jvm.log()), isRefusal);
    EXPECT_LT(refusals * 100, countMethods(snapshot, METHOD_WOVEN_BY_PROBE));
  }

  Jvm jvm;
};

TEST_F(WeavingSweep, JdkClassesLinkAsWithoutProbes) {
  EXPECT_THAT(sweepDifferences(jvm, jdkSweep(), withProbes()), IsEmpty());
  expectWoven({{"", isEmulated() ? 3000 : 60'000}, {"java.lang.", 500}, {"java.util.", 500}});
}

TEST_F(WeavingSweep, LibrariesLinkAsWithoutProbes) {
  EXPECT_THAT(sweepDifferences(jvm, librarySweep(), withProbes()), IsEmpty());
  expectWoven({{"org.apache.commons.", 3000}});
  if (!isEmulated()) expectWoven({{"com.google.", 10'000}, {"scala.", 30'000}, {"clojure.", 10'000}});
}

TEST_F(WeavingSweep, JavacWritesTheSameClassFiles) {
  EXPECT_THAT(javacDifferences(jvm, withProbes()), IsEmpty());
  expectWoven({{"com.sun.tools.javac.", 5000}});
}

// A wrong depth would either break a class or keep probes out of it. javac leaves nothing but the result at a return.
TEST(StackDepths, AgreeWithJavac) {
  int returns = 0;
  for (const std::string& bytes : classFilesOf({isEmulated() ? "java.naming" : "java.desktop"})) {
    const auto classFile = parseClass(bytes);
    for (const auto& method : classFile->getMethods()) {
      const CodeAttribute* code = method->getCodeAttribute();
      if (code == nullptr) continue;
      const RVector<int> depths = computeStackDepths(*classFile, *code);
      const RString name = concat(classFile->getSignature(), '.', method->getName());
      ASSERT_LE(std::ranges::max(depths), code->getMaxStack()) << name.c_str();
      for (const Instruction& instruction : Instructions(code->getCode())) {
        if (!instruction.isReturn()) continue;
        ASSERT_EQ(depths[instruction.pc()], wordsOf(method->getReturnType())) << name.c_str();
        returns++;
      }
    }
  }
  EXPECT_GT(returns, 1000);
}

}  // namespace
