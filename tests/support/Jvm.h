#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/BuildInfo.h"
#include "support/Process.h"

struct OtherUser;

// The JVM under test: $MIREVANTOR_TEST_JDK, or else the build's default for its word size.
std::filesystem::path testJdk();
int testJdkVersion();  // 17, 25, ...

// One real JVM with a time limit and its own home, log, temporary, snapshot and working directories. It runs with
// -Xcheck:jni, and with tests/jvm/programs and tests/jvm/native on its paths. If the test fails, the JVM's output and
// the agent's log are shown.
//
//   Jvm jvm;
//   ASSERT_TRUE(jvm.agent("sampling").run("cpu.Spin", {"300"}));
//   ... jvm.out(), jvm.log(), jvm.snapshotFiles() ...
class Jvm {
 public:
  using Arguments = std::vector<std::string>;

  Jvm();
  ~Jvm();

  // Loads the shipped library with these options.
  Jvm& agent(const std::string& options = "");
  // Loads the test library; `enable` is a comma list of "tracing", "alloc" and "wrap".
  Jvm& testAgent(const std::string& enable, const std::string& options = "");
  // Puts the Java half on the class path and the library on the library path, as on the analysis side.
  Jvm& analysisSide();
  Jvm& vmOption(const std::string& option);
  Jvm& classPath(const std::filesystem::path& entry);
  Jvm& environment(const std::string& name, const std::optional<std::string>& value);
  // Preloads one of the test's own libraries (build::NATIVE_DIRECTORY/lib<name>.so) into the JVM, after the
  // sanitizer's runtime, which must come first.
  Jvm& preload(const std::string& name);
  // Lets the program wait until its classes are woven (helpers.WovenBytes, weaving.Calls.awaitWoven): loads the agent
  // libWovenBytes.so after the one under test, for the classes whose internal names begin with one of the prefixes
  // (comma-separated). A class that a new loader defines before the agent knows what that loader reaches is woven
  // later, by another thread.
  Jvm& watchingWovenBytes(const std::string& prefixes);
  // Runs the JVM through another command, such as {"unshare", "--ipc"}.
  Jvm& launcher(const Arguments& command);
  // Runs the JVM as the user, and gives the user its directories (for a test that runs as root).
  Jvm& runAs(const OtherUser& user);
  Jvm& timeLimit(std::chrono::seconds limit);
  Jvm& withoutJniChecks();
  // For tests that provoke internal errors ("error at" lines in the agent's log), which otherwise fail the run.
  Jvm& allowLoggedErrors();

  // Succeeds when the program exits with the code in time, and without a crash, a JNI warning, a sanitizer report or
  // an internal error of the agent. An object may run several programs, one after the other, in the same directories.
  [[nodiscard]] testing::AssertionResult run(const std::string& mainClass, const Arguments& arguments = {},
                                             int exitCode = 0);

  // The two halves of run(), for tests that talk to the JVM meanwhile.
  Process& start(const std::string& mainClass, const Arguments& arguments = {});
  [[nodiscard]] testing::AssertionResult finish(int exitCode = 0);

  // Attaches an agent to the started JVM with jcmd, and returns what jcmd printed.
  std::string attach(const std::string& options, const std::filesystem::path& library = build::AGENT);

  // The command and environment that start() uses.
  Command command(const std::string& mainClass, const Arguments& arguments = {}) const;

  std::string out() const { return myProcess->out(); }
  std::string err() const { return myProcess->err(); }
  std::string log() const;  // all agent logs in this JVM's directories, joined
  std::vector<std::filesystem::path> snapshotFiles() const { return filesIn(myRoot.path(), ".snapshot"); }

  std::filesystem::path homeDirectory() const { return myRoot / "home"; }
  std::filesystem::path settingsDirectory() const { return homeDirectory() / ".mirevantor"; }
  std::filesystem::path tempDirectory() const { return myRoot / "tmp"; }
  std::filesystem::path workDirectory() const { return myRoot / "work"; }

 private:
  Jvm& loadAgent(const std::filesystem::path& library, const std::string& options);

  TempDirectory myRoot;
  Arguments myLauncher;
  Arguments myVmOptions;
  // After all the others, so that they come after the agent under test.
  Arguments myLastVmOptions;
  std::string myClassPath = build::PROGRAMS;
  std::map<std::string, std::optional<std::string>> myEnvironment;
  std::chrono::seconds myTimeLimit = DEFAULT_TIME_LIMIT;
  bool myChecksJni = true;
  bool myAllowsLoggedErrors = false;
  std::unique_ptr<Process> myProcess;
};
