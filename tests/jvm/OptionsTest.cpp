#include <gmock/gmock.h>

#include "options/AgentState.h"
#include "support/Jvm.h"

namespace {

using testing::HasSubstr;
using testing::SizeIs;

constexpr const char* THREE_SAMPLED_GENERATIONS =
    "2: sampling=true injected=null\n1: sampling=true injected=null\n0: sampling=true injected=null\n";

TEST(ChildJvms, GetTheOptionTextExactly) {
  const std::string options = R"(sampling,_note=a" -Dinjected=yes "b 'c ""'",quiet)";
  Jvm jvm;
  ASSERT_TRUE(jvm.agent(options).run("options.Descendants", {"2"}));

  EXPECT_EQ(jvm.out(), THREE_SAMPLED_GENERATIONS);
  EXPECT_THAT(jvm.snapshotFiles(), SizeIs(3));
  EXPECT_THAT(linesOf(jvm.log()),
              testing::Contains(testing::AllOf(HasSubstr("full_options="), testing::EndsWith(options))).Times(3));
}

TEST(ChildJvms, FindALibraryThatWasNamedRelatively) {
  Jvm jvm;
  std::filesystem::create_directory(jvm.workDirectory() / "64");
  std::filesystem::create_symlink(build::AGENT, jvm.workDirectory() / "64/libmirevantor.so");
  ASSERT_TRUE(jvm.vmOption("-agentpath:64/libmirevantor.so=sampling").run("options.Descendants", {"2"}));

  EXPECT_EQ(jvm.out(), THREE_SAMPLED_GENERATIONS);
}

TEST(ForcedSettings, TheShippedLibraryHasNoWayToTrace) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("tracing").environment("ZFX_TEST_ENABLE", "tracing").run("smoke.Hello", {}, 3));

  EXPECT_THAT(jvm.out(), HasSubstr("Cannot start: invalid option: 'tracing' cannot be used in combination with"));
  EXPECT_EQ(contentsOf(build::AGENT).find("ZFX_TEST_ENABLE"), std::string::npos);
}

TEST(ForcedSettings, TheTestLibraryGivesWhatIsAskedFor) {
  const std::pair<const char*, int64_t> cases[] = {
      {"", CAP_HEAP_SAMPLING},
      {"tracing", CAP_CPU_TRACING | CAP_HEAP_SAMPLING},
      {"wrap,alloc", CAP_ALLOCATION_INSTRUMENTATION},
  };
  for (const auto& [enable, capabilities] : cases) {
    Jvm jvm;
    ASSERT_TRUE(jvm.testAgent(enable).run("options.Capabilities"));
    EXPECT_EQ(std::stoll(jvm.out()) & (CAP_INSTRUMENTATION_MASK | CAP_HEAP_SAMPLING), capabilities) << enable;
  }
}

}  // namespace
