// The agent's log: in a directory that others can write, with a header longer than the size limit, on standard error
// alone, and at the JVM's exit.

#include <gmock/gmock.h>

#include <climits>
#include <iostream>
#include <optional>
#include <utility>

#include "support/Jvm.h"
#include "support/OtherUser.h"

namespace {

namespace fs = std::filesystem;
using namespace testing;

// What somebody who can write the log directory leaves at the names that the log will try: a shell command each, for
// the name $n in the directory $d.
using Plant = std::string;

const Plant LINK_TO_VICTIM = R"(ln -s "$d/victim" "$n")";
const Plant DANGLING_LINK = R"(ln -s "$d/nothing" "$n")";
const Plant FIFO = R"(mkfifo "$n")";  // that nobody reads
const Plant DIRECTORY = R"(mkdir "$n")";
// A second name of a file of ours. The kernel keeps other users from linking our files where it protects hard links;
// where it does not, anyone who can write the directory can do what root does here.
const Plant HARD_LINK_TO_VICTIM = R"(ln "$d/victim" "$n")";

// The JVM runs from a shell that plants them at the names of its own process id, then becomes the JVM.
std::vector<std::string> plantingLauncher(const fs::path& directory, const std::vector<Plant>& plants) {
  std::string script = "d=\"$0\"; ";
  for (size_t i = 0; i < plants.size(); i++) {
    const std::string suffix = i == 0 ? "" : "-" + std::to_string(i + 1);
    script += "n=\"$d/Planted-$$" + suffix + ".log\"; " + plants[i] + "; ";
  }
  return {"sh", "-c", script + "exec \"$@\"", directory.string()};
}

TEST(Log, NeverGoesThroughWhatOthersPlantAtItsNames) {
  std::vector<Plant> everything = {LINK_TO_VICTIM, DANGLING_LINK, FIFO, DIRECTORY, HARD_LINK_TO_VICTIM};
  std::string why;
  if (const std::optional<OtherUser> other = otherUser(why)) {
    everything.push_back("touch \"$n\"; chown " + std::to_string(other->uid) + " \"$n\"");
  } else {
    std::cout << "no file of another user is planted: " << why << '\n';
  }
  const std::pair<const char*, std::vector<Plant>> cases[] = {
      {"a FIFO alone", {FIFO}}, {"a hard link alone", {HARD_LINK_TO_VICTIM}}, {"everything", everything}};
  for (const auto& [label, plants] : cases) {
    SCOPED_TRACE(label);
    const TempDirectory logs;
    putFile(logs / "victim", "precious");
    Jvm jvm;
    jvm.launcher(plantingLauncher(logs.path(), plants)).timeLimit(std::chrono::seconds(60));
    Process& process = jvm.agent("sessionname=Planted,logdir=" + logs.path().string()).start("smoke.Hello");
    ASSERT_TRUE(jvm.finish());
    EXPECT_EQ(jvm.out(), "Hello\n");

    const std::string pid = std::to_string(process.pid());
    const fs::path log = logs / ("Planted-" + pid + "-" + std::to_string(plants.size() + 1) + ".log");
    for (const fs::path& file : filesIn(logs.path(), ".log")) {
      if (file != log) {
        EXPECT_THAT(contentsOf(file), Not(HasSubstr("Command line:"))) << file;
      }
    }
    EXPECT_THAT(contentsOf(log), AllOf(HasSubstr(": Log file: " + log.string() + "\n"), HasSubstr(": vmDeath: OK\n")));
    EXPECT_EQ(contentsOf(logs / "victim"), "precious");
    EXPECT_FALSE(fs::exists(logs / "nothing"));
  }
}

// Where every name that the log tries is taken, the user hears which directory failed them, and why.
TEST(Log, WithEveryNameTakenTheMessageNamesTheDirectory) {
  constexpr int NAMES_TRIED = 100;
  const TempDirectory logs;
  Jvm jvm;
  jvm.launcher(plantingLauncher(logs.path(), std::vector<Plant>(NAMES_TRIED, DIRECTORY)));
  ASSERT_TRUE(jvm.agent("sessionname=Planted,logdir=" + logs.path().string()).run("smoke.Hello"));
  EXPECT_THAT(jvm.err(), HasSubstr("Cannot create log file: " + logs.path().string() +
                                   ": the 100 names that the log tried there are taken\n"));
}

// Each was once told as something else: a name too long as the 100 names taken, with advice to use logdir, though no
// name there would be shorter; a directory that sysfs will not make as one of another user's.
TEST(Log, ALogThatCannotBeCreatedIsToldWithTheReasonOfTheSystem) {
  const TempDirectory logs;
  std::string deep = logs.path().string();
  while (deep.size() <= PATH_MAX) deep += "/" + std::string(250, 'd');
  struct Case {
    std::string options;
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"sessionname=" + std::string(5000, 's') + ",logdir=" + logs.path().string(), logs.path(), "Filename too long"},
      {"logdir=" + (logs / std::string(300, 'l')).string(), logs.path(), "Filename too long"},
      {"logdir=" + deep, logs.path(), "Filename too long"},
      {"logdir=/sys/x", "/sys/x", "Operation not permitted"},
  };
  for (const Case& given : cases) {
    SCOPED_TRACE(given.options.substr(0, 80));
    Jvm jvm;
    ASSERT_TRUE(jvm.agent(given.options).run("smoke.Hello"));
    EXPECT_EQ(jvm.out(), "Hello\n");
    EXPECT_THAT(
        linesOf(jvm.err()),
        Contains(AllOf(HasSubstr("Cannot create log file: " + given.path), EndsWith(": " + given.reason))).Times(1));
    EXPECT_THAT(jvm.err(), Not(AnyOf(HasSubstr("names that the log tried"), HasSubstr("another user"))));
  }
}

// A session name longer than a file name may be gives no log in any directory: the console must not send the user to
// another one.
TEST(Log, ASessionNameTooLongForAnyFileNameIsNotSentToAnotherDirectory) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("sessionname=" + std::string(300, 's')).run("smoke.Hello"));
  EXPECT_THAT(jvm.err(), HasSubstr(": Filename too long"));
  EXPECT_THAT(jvm.err(), Not(HasSubstr("use startup option 'logdir'")));
}

TEST(Log, AUnitedLogWithAHeaderOverTheLimitTakesAFileOrTwoARun) {
  const TempDirectory logs;
  Jvm jvm;
  // Some 15 KB of class path, all of it in the header's command line.
  for (int i = 0; i < 150; i++) jvm.classPath("/no/such/directory/in/a/long/class/path/" + std::string(60, 'x'));
  jvm.agent("united_log,log_file_size_limit=10241,sessionname=Long,logdir=" + logs.path().string());
  for (size_t run = 1; run <= 2; run++) {
    ASSERT_TRUE(jvm.run("smoke.Hello"));
    const std::vector<fs::path> files = filesIn(logs.path(), ".log");
    EXPECT_THAT(files, SizeIs(Le(2 * run)));
    for (const fs::path& file : files) EXPECT_GT(fs::file_size(file), 15000u) << file;
  }
}

TEST(Log, TheCommandLineCanSendItToStandardErrorAlone) {
  const struct {
    std::string vmOption;
    std::string argument;
    bool toStandardError;
  } cases[] = {
      {"", "-dc", true},
      {"-Dqv.logger.stdErrOnly=true", "", true},
      {"", "-dcx", false},
  };
  for (const auto& [vmOption, argument, toStandardError] : cases) {
    SCOPED_TRACE(vmOption + argument);
    const TempDirectory logs;
    Jvm jvm;
    if (!vmOption.empty()) jvm.vmOption(vmOption);
    jvm.agent("logdir=" + logs.path().string());
    ASSERT_TRUE(jvm.run("logs.Arguments", argument.empty() ? Jvm::Arguments{} : Jvm::Arguments{argument}));
    EXPECT_EQ(jvm.out(), argument.empty() ? "" : argument + "\n");
    if (toStandardError) {
      EXPECT_THAT(jvm.err(), AllOf(HasSubstr(": vmInit: OK\n"), HasSubstr(": vmDeath: OK\n")));
      EXPECT_THAT(filesIn(logs.path()), IsEmpty());
    } else {
      EXPECT_EQ(jvm.err(), "");
      EXPECT_THAT(filesIn(logs.path()), SizeIs(1));
    }
  }
}

// The timer may ask again and again while the JVM exits: the console hears of the first refusal only.
TEST(Log, ACaptureRefusedAtExitIsLoggedAndPrintedOnce) {
  // Whether a capture meets the exit's closed gate depends on the timing: a loaded machine may need a few runs.
  constexpr int MOST_RUNS = 10;
  const std::string refusal = ": Cannot capture snapshot: the JVM is exiting\n";
  bool refused = false;
  for (int run = 0; run < MOST_RUNS && !refused; run++) {
    Jvm jvm;
    // A small heap, so that the program's garbage keeps collections coming while the JVM exits.
    ASSERT_TRUE(jvm.vmOption("-Xmx32m").agent().run("logs.CaptureAtExit"));
    refused = jvm.log().find(refusal) != std::string::npos;
    EXPECT_EQ(jvm.err(), refused ? refusal.substr(2) : "");
  }
  EXPECT_TRUE(refused) << "no capture was refused at exit in " << MOST_RUNS << " runs";
}

// A session name that comes from the command line, such as that of a launcher of the program's own, or of a link to
// java, may hold bytes that are no UTF-8 text, as file names of older systems do. The log and the snapshots of one
// session still carry one name, whichever that is: the snapshots once had U+FFFD where the log had the bytes.
TEST(Log, AndTheSnapshotsCarryOneNameWhereTheCommandLineGivesBytesThatAreNoText) {
  Jvm jvm;
  jvm.agent("onexit=snapshot");
  Command command = jvm.command("smoke.Hello");
  const fs::path launcher = jvm.workDirectory() / "caf\xe9";
  fs::create_directories(launcher.parent_path());
  fs::create_symlink(command.arguments[0], launcher);
  command.arguments[0] = launcher;
  const ProcessResult result = runCommand(command);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<fs::path> logs = filesIn(jvm.homeDirectory(), ".log");
  const std::vector<fs::path> snapshots = jvm.snapshotFiles();
  ASSERT_EQ(logs.size(), 1);
  ASSERT_EQ(snapshots.size(), 1);
  const std::string logged = logs[0].filename();
  const std::string captured = snapshots[0].filename();
  constexpr size_t DATED = std::string_view("-YYYY-MM-DD.snapshot").size();
  ASSERT_GT(captured.size(), DATED);
  EXPECT_EQ(logged.substr(0, logged.rfind('-')), captured.substr(0, captured.size() - DATED));
}

}  // namespace
