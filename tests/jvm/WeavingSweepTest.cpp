// Probes on every method of real programs.

#include <gmock/gmock.h>

#include "db/Records.h"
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
  }

  Jvm jvm;
};

TEST_F(WeavingSweep, JdkClassesLinkAsWithoutProbes) {
  EXPECT_THAT(sweepDifferences(jvm, jdkSweep(), withProbes()), IsEmpty());
  expectWoven({{"", isEmulated() ? 3000 : 70'000}, {"java.lang.", 500}, {"java.util.", 500}});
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

}  // namespace
