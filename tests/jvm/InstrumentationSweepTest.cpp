// Real programs under each combination of tracing, allocation recording by bytecode, and wrapping of native methods.

#include <gmock/gmock.h>

#include "db/Records.h"
#include "support/Emulation.h"
#include "support/Transparency.h"

namespace {

using testing::IsEmpty;

struct Combination {
  std::string switches;
  // A function, not a list, so that the classes are gathered only when a test asks for them.
  ClassSources (*share)();
};

// GoogleTest finds this by the argument's type and shows the switches when a test fails; otherwise
// it would print the bytes of the struct.
void PrintTo(const Combination& combination, std::ostream* out) {
  *out << combination.switches;
}

ClassSources wholeCorpus() {
  ClassSources sources = jdkSweep();
  std::ranges::copy(librarySweep(), std::back_inserter(sources));
  return sources;
}

// A string literal cannot be a template argument, but the address of a named array can, hence BASE
// and XML below. Each instance is then a plain function that fits Combination::share.
template <const char* MODULE>
ClassSources jdkModule() {
  return {isEmulated() ? "java.naming" : MODULE};
}

constexpr char BASE[] = "java.base";
constexpr char XML[] = "java.xml";

// Only the last takes all classes, unless MIREVANTOR_FULL_SWEEP is set. Most native methods are in java.base.
const Combination COMBINATIONS[] = {
    {"", jdkModule<XML>},
    {"wrap", jdkModule<BASE>},
    {"alloc", librarySweep},
    {"alloc,wrap", jdkModule<BASE>},
    {"tracing", jdkModule<XML>},
    {"tracing,wrap", jdkModule<BASE>},
    {"tracing,alloc", jdkModule<XML>},
    {"tracing,alloc,wrap", wholeCorpus},
};

class InstrumentationSweep : public testing::TestWithParam<Combination> {
 protected:
  InstrumentationSweep() { jvm.testAgent(GetParam().switches, "onexit=snapshot"); }

  static bool has(const char* feature) { return GetParam().switches.find(feature) != std::string::npos; }

  // Either tracing or allocation recording must leave more than `least` instrumented methods, and
  // wrapping alone must leave none. For native methods the limit is 10, not 0, so a few may be
  // marked without "wrap". The last two classes must stay untouched under every combination.
  void expectInstrumented(const char* classPrefix, int least) const {
    const Snapshot snapshot = snapshotOf(jvm);
    const int instrumented = countMethods(snapshot, METHOD_INSTRUMENTED, classPrefix);
    if (has("tracing") || has("alloc")) {
      EXPECT_GT(instrumented, least);
    } else {
      EXPECT_EQ(instrumented, 0);
    }
    const int natives = countMethods(snapshot, METHOD_NATIVE);
    EXPECT_EQ(natives > 10, has("wrap")) << natives;
    EXPECT_EQ(countMethods(snapshot, METHOD_INSTRUMENTED, "java.lang.VirtualThread"), 0);
    EXPECT_EQ(countMethods(snapshot, METHOD_INSTRUMENTED, "jdk.internal.vm.Continuation"), 0);
  }

  Jvm jvm;
};

TEST_P(InstrumentationSweep, ClassesLinkAsWithoutTheAgent) {
  const ClassSources sources = std::getenv("MIREVANTOR_FULL_SWEEP") != nullptr ? wholeCorpus() : GetParam().share();
  EXPECT_THAT(sweepDifferences(jvm, sources), IsEmpty());
  expectInstrumented("", isEmulated() ? 1000 : 12'000);
}

TEST_P(InstrumentationSweep, JavacWritesTheSameClassFiles) {
  EXPECT_THAT(javacDifferences(jvm), IsEmpty());
  expectInstrumented("com.sun.tools.javac.", isEmulated() ? 2000 : 4000);
}

// Test names allow no commas and may not be empty: "tracing,alloc" becomes tracing_alloc, and ""
// becomes none.
INSTANTIATE_TEST_SUITE_P(, InstrumentationSweep, testing::ValuesIn(COMBINATIONS), [](const auto& info) {
  std::string name = info.param.switches.empty() ? "none" : info.param.switches;
  std::ranges::replace(name, ',', '_');
  return name;
});

}  // namespace
