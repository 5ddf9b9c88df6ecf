// Programs that we did not write, from Debian's packages, give the same results with the agent as without.

#include <gmock/gmock.h>

#include "support/Emulation.h"
#include "support/Transparency.h"

namespace {

using namespace testing;
namespace fs = std::filesystem;

// These two constants also serve as identities: the code below compares the parameter with them by
// address, not by text. Instantiate the tests with the constants themselves, not with a literal of
// the same content.
constexpr const char* ALLOCATIONS = "alloceach=100";
constexpr const char* TIMES = "sampling,monitors,exceptions=on";

fs::path input(const char* name) {
  return build::SOURCE_DIRECTORY / "tests/jvm/real" / name;
}

// The parameter is the agent's options.
class RealPrograms : public TestWithParam<const char*> {
 protected:
  // Only `profiled` gets an agent. The inner parentheses are needed: they make the right side a
  // std::string, as two char pointers cannot be added.
  RealPrograms() { profiled.agent(GetParam() + (",dir=" + (profiled.homeDirectory() / "snapshots").string())); }

  // `run` answers the results of the program.
  void expectSameResults(const std::function<std::string(Jvm&)>& run, const std::string& part) {
    // The plain run comes first and must contain the given part. Without that check, two runs that
    // fail in the same way would count as equal results.
    const std::string expected = run(plain);
    EXPECT_THAT(expected, HasSubstr(part));
    EXPECT_EQ(run(profiled), expected);
  }

  // There is one snapshot for each of the packages, with records of what ran in it.
  void expectSnapshotsOf(const std::vector<std::string>& packages) const {
    const std::vector<Snapshot> snapshots = snapshotsOf(profiled);
    EXPECT_THAT(snapshots, SizeIs(packages.size()));
    for (const std::string& package : packages) {
      // Any snapshot may supply the package, so their order does not matter. As the sizes have to
      // agree too, a JVM that left no snapshot, or one too many, is noticed.
      EXPECT_TRUE(std::ranges::any_of(snapshots, [&](const Snapshot& snapshot) {
        return countMethods(snapshot, 0, package) > 0;
      })) << package;
    }
    for (const Snapshot& snapshot : snapshots) {
      // Each option set must fill its own kind of record in every snapshot, including that of a
      // forked JVM.
      if (GetParam() == ALLOCATIONS) {
        EXPECT_TRUE(snapshot.hasHeap() && !snapshot.allocInfo.empty()) << snapshot.file;
      } else {
        EXPECT_TRUE(!snapshot.cpuProfiling.empty() && !snapshot.exceptions.empty()) << snapshot.file;
      }
    }
  }

  Jvm plain;
  Jvm profiled;
};

// Stopping at compiler level 1 keeps the JVM to its quick compiler, which suits programs that run
// briefly. A failed run is reported but still answers its output, so the comparison shows what
// differed.
std::string outputOf(Jvm& jvm, const char* jar, const char* mainClass, const Jvm::Arguments& arguments) {
  EXPECT_TRUE(jvm.classPath(jar).vmOption("-XX:TieredStopAtLevel=1").run(mainClass, arguments));
  return jvm.out();
}

// Answers the summary of the tests, and the class files.
std::string buildWithMaven(Jvm& jvm) {
  // The build writes into its project, so each JVM works on a copy. Maven's launcher class is
  // started directly, without the mvn script, and so the properties that the script would set are
  // given here.
  const fs::path project = jvm.workDirectory();
  fs::copy(input("greeter"), project, fs::copy_options::recursive);
  jvm.vmOption("-Dclassworlds.conf=/usr/share/maven/bin/m2.conf")
      .vmOption("-Dmaven.home=/usr/share/maven")
      .vmOption("-Dmaven.multiModuleProjectDirectory=" + project.string());
  const std::string log =
      outputOf(jvm, "/usr/share/java/plexus-classworlds.jar", "org.codehaus.plexus.classworlds.launcher.Launcher",
               {"--offline", "-Daether.offline.protocols=file", "--batch-mode",
                "-Dmaven.repo.local=" + (project / "repository").string(), "test"});

  std::string results;
  for (const std::string& line : linesOf(log)) {
    // Assigns instead of appending: Maven prints a line for each test class and then the total,
    // and the last one wins.
    if (line.find("Tests run:") != std::string::npos) results = line;
  }
  // The raw class files become part of the result, so code that javac compiled differently under
  // the agent fails the comparison as well.
  for (const fs::path& file : filesIn(project / "target", ".class")) results += contentsOf(file);
  return results;
}

TEST_P(RealPrograms, MavenBuildsAProjectAndTestsItInAForkedJvm) {
  SKIP_IF_EMULATED("Maven takes minutes");
  expectSameResults(buildWithMaven, "Tests run: 1, Failures: 0, Errors: 0");
  // Two packages mean two snapshots: one from Maven's JVM and one from the JVM that it forks for
  // the tests.
  expectSnapshotsOf({"org.apache.maven.cli.", "org.apache.maven.surefire.booter.ForkedBooter"});
}

// The comparison with an unprofiled compilation lies in javacDifferences, so `plain` stays unused
// here.
TEST_P(RealPrograms, JavacCompiles) {
  EXPECT_THAT(javacDifferences(profiled), IsEmpty());
  expectSnapshotsOf({"com.sun.tools.javac."});
}

TEST_P(RealPrograms, TheH2DatabaseAnswersQueries) {
  SKIP_IF_EMULATED("the database takes a minute");
  // The database path is relative, so its files appear where the program runs and not beside the
  // test's sources.
  const Jvm::Arguments arguments = {"-url", "jdbc:h2:./orders", "-script", input("orders.sql"), "-showResults"};
  expectSameResults(
      [&](Jvm& jvm) { return outputOf(jvm, "/usr/share/java/h2.jar", "org.h2.tools.RunScript", arguments); },
      "--> customer 1 100 ");
  expectSnapshotsOf({"org.h2."});
}

TEST_P(RealPrograms, ClojureRunsAScript) {
  SKIP_IF_EMULATED("Clojure takes a minute to start");
  expectSameResults(
      [](Jvm& jvm) { return outputOf(jvm, "/usr/share/java/clojure.jar", "clojure.main", {input("accounts.clj")}); },
      "(Divide by zero 12 6 4 3)");
  expectSnapshotsOf({"clojure.lang."});
}

INSTANTIATE_TEST_SUITE_P(, RealPrograms, Values(TIMES, ALLOCATIONS),
                         [](const auto& row) { return row.param == TIMES ? "Times" : "Allocations"; });

}  // namespace
