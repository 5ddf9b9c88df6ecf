#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>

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

// What each JVM's own log says: the snapshots that it wrote, by the "Snapshot is saved" lines, and the seconds that
// it ran, by the agent's clock on its last line.
struct Periodic {
  int snapshots = 0;
  double seconds = 0;
};

std::vector<Periodic> snapshotsByProcess(const Jvm& jvm) {
  std::vector<Periodic> found;
  for (const std::filesystem::path& log : filesIn(jvm.settingsDirectory(), ".log")) {
    Periodic process;
    for (const std::string& line : linesOf(contentsOf(log))) {
      if (line.find("Snapshot is saved to ") != std::string::npos) process.snapshots++;
      // "<version>* <seconds>: <text>"
      if (const size_t clock = line.find("* "); clock != std::string::npos && !line.starts_with(" ")) {
        process.seconds = std::max(process.seconds, std::atof(line.c_str() + clock + 2));
      }
    }
    found.push_back(process);
  }
  return found;
}

TEST(ChildJvms, ApplyTheOptionsOfTheEnvironmentOnce) {
  const auto run = [](Jvm& jvm, const char* generations) {
    return jvm.agent("sampling")
        .environment("ZFX_STARTUP_OPTIONS_POST", "periodicperf=1")
        .run("options.Generations", {generations, "3500"});
  };
  // One timer writes a snapshot a second and one more at the exit. A parent outlives its child by as long as the
  // child took to start, which a loaded machine stretches, so each JVM is measured against its own time.
  const auto writesAsOneTimer = [](const Periodic& process) {
    return process.snapshots >= 3 && process.snapshots <= process.seconds + 2;
  };
  Jvm lone;
  ASSERT_TRUE(run(lone, "0"));
  const std::vector<Periodic> alone = snapshotsByProcess(lone);
  ASSERT_THAT(alone, SizeIs(1));
  ASSERT_TRUE(writesAsOneTimer(alone[0])) << alone[0].snapshots << " snapshots in " << alone[0].seconds << " s";

  Jvm family;
  ASSERT_TRUE(run(family, "2"));
  const std::vector<Periodic> generations = snapshotsByProcess(family);
  ASSERT_THAT(generations, SizeIs(3));
  for (const Periodic& process : generations) {
    EXPECT_TRUE(writesAsOneTimer(process)) << process.snapshots << " snapshots in " << process.seconds << " s";
  }
  EXPECT_THAT(linesOf(family.log()), testing::Contains(testing::AllOf(HasSubstr("  full_options=tmpdir="),
                                                                      testing::EndsWith(",sampling,periodicperf=1"),
                                                                      testing::Not(HasSubstr("sampling,sampling"))))
                                         .Times(3));
}

// A launcher script that drops JAVA_TOOL_OPTIONS and names the agent itself, as in a build's own start scripts.
TEST(ChildJvms, ThatLoadTheAgentThemselvesGetTheOptionsOfTheEnvironment) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent()
                  .environment("ZFX_STARTUP_OPTIONS_POST", "sampling")
                  .run("options.OwnCommandLine", {build::AGENT.string()}));
  const std::string seen = "pre=tmpdir=" + jvm.tempDirectory().string() + " post=sampling sampling=true\n";
  EXPECT_EQ(jvm.out(), "parent: " + seen + "child: " + seen);
  EXPECT_THAT(linesOf(jvm.log()), testing::Contains(testing::AllOf(HasSubstr("  full_options=tmpdir="),
                                                                   testing::EndsWith(",sessionname=Child,sampling"))));
}

// A child of the other word size, where only the library of this one is installed: an i386 JVM (Debian's package)
// under the x86-64 build, the build's own JDK under the i386 one.
TEST(ChildJvms, OfTheOtherWordSizeRunWithoutALibraryOfTheirOwn) {
  constexpr bool IS_WIDE = sizeof(void*) == 8;
  const std::filesystem::path otherJava =
      IS_WIDE ? std::filesystem::path("/usr/lib/jvm/java-17-openjdk-i386/bin/java") : build::JDK / "bin/java";
  if (!std::filesystem::exists(otherJava)) GTEST_SKIP() << "needs " << otherJava;
  Jvm jvm;
  const std::filesystem::path installed = jvm.workDirectory() / "opt" / (IS_WIDE ? "64" : "32");
  std::filesystem::create_directories(installed / "inert");
  std::filesystem::copy(build::AGENT, installed);
  std::filesystem::copy(build::AGENT.parent_path() / "inert/libmirevantor.so", installed / "inert");
  ASSERT_TRUE(jvm.vmOption("-agentpath:" + (installed / "libmirevantor.so").string() + "=sampling")
                  .run("options.Foreign", {otherJava, testJdk() / "bin/java"}));

  EXPECT_EQ(jvm.out(), "child: 0\nchild: 0\n");
  EXPECT_THAT(linesOf(jvm.log()), testing::Contains(HasSubstr("Agent_OnLoad: ")).Times(2));
}

TEST(ForcedSettings, TheShippedLibraryHasNoWayToTrace) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("tracing").environment("ZFX_TEST_ENABLE", "tracing").run("smoke.Hello", {}, 3));

  EXPECT_THAT(jvm.out(),
              HasSubstr("Cannot start: invalid option: 'tracing' is not available: this library cannot trace the CPU"));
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
