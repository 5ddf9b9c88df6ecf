// The files that a user keeps settings in, and the class files that a debug option dumps, as somebody who could put
// something at their names would leave them.

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "support/Jvm.h"
#include "support/OtherUser.h"
#include "support/Snapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace testing;

std::string refusal(const fs::path& file, const std::string& why) {
  return "warning: " + file.string() + " is " + why + "; its settings are not read\n";
}

// A FIFO that nobody writes would hold the start in its open, some of them with the agent's main lock held, so that not
// even SIGTERM ended the JVM.
TEST(SettingsFiles, AFifoAtAnyOfTheirNamesHoldsNothingUp) {
  const TempDirectory elsewhere;
  for (const char* name : {"sampling", "triggers"}) ASSERT_EQ(mkfifo((elsewhere / name).c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::vector<std::string> fifos;  // in the settings directory
    std::string options;
  };
  const Case cases[] = {
      {"in the settings directory",
       {"sampling.txt", "triggers.txt", "probe_ignored_prefixes.txt", "bci_filter.txt", "disable_natives.txt"},
       "sampling"},
      {"named by options",
       {},
       "sampling,sampling_settings_path=" + (elsewhere / "sampling").string() +
           ",triggers=" + (elsewhere / "triggers").string()},
  };
  for (const Case& kind : cases) {
    SCOPED_TRACE(kind.what);
    Jvm jvm;
    fs::create_directories(jvm.settingsDirectory());
    std::vector<fs::path> fifos;
    for (const std::string& name : kind.fifos) {
      fifos.push_back(jvm.settingsDirectory() / name);
      ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
    }
    if (fifos.empty()) fifos = {elsewhere / "sampling", elsewhere / "triggers"};
    // Natives are wrapped only by the test library, and only then is disable_natives.txt read.
    ASSERT_TRUE(jvm.timeLimit(std::chrono::seconds(60)).testAgent("wrap", kind.options).run("smoke.Hello"));
    EXPECT_EQ(jvm.out(), "Hello\n");
    for (const fs::path& fifo : fifos) {
      EXPECT_THAT(jvm.log(), HasSubstr(refusal(fifo, "not a regular file")));
    }
  }
}

// The log says which file gave the settings, and which could not; a file that the user named and that cannot be read
// is told on the console too, since otherwise the defaults hold without a word.
TEST(SettingsFiles, TheLogSaysWhichWasReadAndTheConsoleWhichThatWasNamedWasNot) {
  Jvm jvm;
  fs::create_directories(jvm.settingsDirectory());
  putFile(jvm.settingsDirectory() / "bci_filter.txt", "");
  const fs::path missing = jvm.workDirectory() / "missing";
  ASSERT_TRUE(jvm.agent("sampling,sampling_settings_path=missing/sampling,triggers=" + missing.string() + "/triggers")
                  .run("smoke.Hello"));
  EXPECT_EQ(jvm.out(), "Hello\n");
  for (const std::string name : {"sampling", "triggers"}) {
    const std::string warning = "warning: " + (name == "sampling" ? "missing/sampling" : (missing / name).string()) +
                                " cannot be read: No such file or directory; its settings are not read\n";
    EXPECT_THAT(jvm.err(), HasSubstr(warning));
    EXPECT_THAT(jvm.log(), HasSubstr(warning));
  }
  EXPECT_THAT(jvm.log(), HasSubstr("settings: read " + (jvm.settingsDirectory() / "bci_filter.txt").string() + "\n"));
  EXPECT_THAT(jvm.log(), HasSubstr("settings: " + (jvm.settingsDirectory() / "probe_ignored_prefixes.txt").string() +
                                   " cannot be read: No such file or directory; the defaults hold\n"));
  EXPECT_THAT(jvm.err(), Not(HasSubstr("probe_ignored_prefixes.txt")));
}

// A link that somebody else planted could make the agent read any file that the JVM's user can read: root's JVM, for
// one, would take a file of another user's for its own settings.
TEST(SettingsFiles, ALinkIsFollowedOnlyToAFileOfTheUsersOwn) {
  REQUIRE_OTHER_USER(peer);
  const TempDirectory elsewhere;
  const fs::path theirs = elsewhere / "theirs";
  const fs::path mine = elsewhere / "mine";
  putFile(theirs, "smoke.Hello");
  ASSERT_EQ(chown(theirs.c_str(), peer.uid, peer.gid), 0);
  putFile(mine, "smoke.Hello");

  struct Case {
    const fs::path& target;
    bool isRead;
  };
  for (const Case& kind : {Case{theirs, false}, Case{mine, true}}) {
    SCOPED_TRACE(kind.target);
    Jvm jvm;
    fs::create_directories(jvm.settingsDirectory());
    const fs::path filter = jvm.settingsDirectory() / "bci_filter.txt";
    fs::create_symlink(kind.target, filter);
    ASSERT_TRUE(jvm.agent().run("smoke.Hello"));
    EXPECT_EQ(jvm.log().find("bci_filter.txt specified:\nsmoke.Hello\n") != std::string::npos, kind.isRead);
    EXPECT_EQ(jvm.log().find(refusal(filter, "a link to a file of another user")) == std::string::npos, kind.isRead);
  }
}

constexpr uid_t NOBODY = 65534;

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

void changeOwner(const fs::path& path, uid_t uid, gid_t gid) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
}

// In a sticky directory that everybody shares, another user puts a link at the name that the options give, to a
// private file of the JVM's user. Root is the victim there, and so is an ordinary user, whose own files no rule of
// root's covers; the file of settings that is read, and the log, which others may read, hold nothing of it.
TEST(SettingsFiles, ALinkOfAnotherUsersIsNeverFollowed) {
  REQUIRE_OTHER_USER(peer);
  const TempDirectory root;
  fs::permissions(root.path(), fs::perms(0755));
  const fs::path shared = root / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  struct Case {
    const char* victim;
    bool isPeer;
    uid_t planter;
  };
  for (const Case& kind : {Case{"root", false, peer.uid}, Case{"another user", true, NOBODY}}) {
    SCOPED_TRACE(kind.victim);
    Jvm jvm;
    const fs::path secret = jvm.homeDirectory() / "secret";
    fs::create_directories(jvm.homeDirectory());
    putFile(secret, "walltime=secret\ntop-secret: 1234\n");
    fs::permissions(secret, fs::perms(0600));
    if (kind.isPeer) {
      const fs::path own = jvm.homeDirectory().parent_path();
      changeOwner(own, peer.uid, peer.gid);
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(own)) {
        changeOwner(entry.path(), peer.uid, peer.gid);
      }
      jvm.launcher(peer.launcher());
    }
    const fs::path sampling = shared / (std::string(kind.victim) + " sampling");
    const fs::path triggers = shared / (std::string(kind.victim) + " triggers");
    for (const fs::path& link : {sampling, triggers}) {
      fs::create_symlink(secret, link);
      changeOwner(link, kind.planter, kind.planter);
    }
    ASSERT_TRUE(jvm.agent("sampling,sampling_settings_path=" + sampling.string() + ",triggers=" + triggers.string())
                    .run("smoke.Hello"));
    EXPECT_THAT(jvm.log(), Not(HasSubstr("secret")));
    for (const fs::path& link : {sampling, triggers}) {
      EXPECT_THAT(jvm.log(), HasSubstr(refusal(link, "reached through a link of another user's")));
    }
  }
}

// The log holds the settings that were applied, not whatever else the file holds, such as a secret of the user's that
// a link of their own leads to.
TEST(SettingsFiles, TheLogHoldsOnlyTheSettingsUnderstood) {
  Jvm jvm;
  fs::create_directories(jvm.settingsDirectory());
  putFile(jvm.settingsDirectory() / "sampling.txt", "password: hunter2\nsampling_period_ms=7\nwalltime=a.B : c()\n");
  ASSERT_TRUE(jvm.agent("sampling").run("smoke.Hello"));
  EXPECT_THAT(jvm.log(), Not(HasSubstr("hunter2")));
  EXPECT_THAT(jvm.log(), HasSubstr("sampling_period_ms=7\nwalltime=a.B : c()\n"));
}

// Of a line passed over the log says only where it stands: a walltime pattern that is no filter was once logged as
// applied, and a period that is no positive number that fits was taken as 24 days, or dropped without a word.
TEST(SettingsFiles, SamplingLinesPassedOverAreToldByNumberAlone) {
  Jvm jvm;
  fs::create_directories(jvm.settingsDirectory());
  putFile(jvm.settingsDirectory() / "sampling.txt",
          "walltime=SECRET-ONE(\nsampling_period_ms=abc\nsampling_period_ms=0\nwalltime=a.B : c()\n"
          "sampling_period_ms=-5\nsampling_period_ms=99999999999\nwalltime=SECRET-TWO(\n");
  Process& process = jvm.agent("sampling").start("agent.Busy");
  ASSERT_TRUE(process.waitForOutput("ready\n"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());

  const std::string log = jvm.log();
  EXPECT_THAT(log, Not(AnyOf(HasSubstr("SECRET"), HasSubstr("abc"), HasSubstr("99999999999"))));
  EXPECT_THAT(log, HasSubstr(": SamplingSettings: sampling_period_ms = 20\nwalltime=a.B : c()\n"));
  EXPECT_THAT(log, HasSubstr(": CPU sampling started: walltime=a.B : c()\n"));
  EXPECT_EQ(occurrences(log, ": warning: invalid walltime patterns passed over: 2 (lines 1, 7)\n"), 1);
  EXPECT_EQ(occurrences(log,
                        ": warning: invalid sampling_period_ms values passed over: 4 (lines 2, 3, 5, 6); a "
                        "period is a number of milliseconds from 1 to 2147483647\n"),
            1);
  EXPECT_THAT(snapshotOf(jvm).hottestMethods(), Not(IsEmpty()));
}

// So too for the other files, whose lines the log once gave back whole where they were no settings.
TEST(SettingsFiles, TheLogHoldsNothingOfTheOtherFilesButTheirSettings) {
  const std::string secret = "password: hunter2\n  api-key=s3cr3t\n";
  struct Case {
    const char* file;
    std::string options;
    std::string passedOver;
  };
  for (const Case& kind :
       {Case{"triggers.txt", "sampling", "warning: unsupported triggers passed over: 1 (lines 1-2)\n"},
        Case{"bci_filter.txt", "sampling",
             "warning: invalid filter specifications of bci_filter.txt passed over: 2 (lines 1, 2)\n"}}) {
    SCOPED_TRACE(kind.file);
    Jvm jvm;
    fs::create_directories(jvm.settingsDirectory());
    putFile(jvm.settingsDirectory() / kind.file, secret);
    ASSERT_TRUE(jvm.agent(kind.options).run("smoke.Hello"));
    EXPECT_THAT(jvm.log(), HasSubstr("settings: read " + (jvm.settingsDirectory() / kind.file).string()));
    EXPECT_THAT(jvm.log(), Not(HasSubstr("hunter2")));
    EXPECT_THAT(jvm.log(), Not(HasSubstr("s3cr3t")));
    EXPECT_THAT(jvm.log(), HasSubstr(kind.passedOver));
  }
}

// Files that never end, though they are regular ones; the user's own, or root's.
TEST(SettingsFiles, AnEndlessFileIsRefusedAndTheDefaultsServe) {
  const std::string endless = "/proc/self/pagemap";
  Jvm jvm;
  ASSERT_TRUE(jvm.timeLimit(std::chrono::seconds(60))
                  .agent("sampling,sampling_settings_path=" + endless + ",triggers=" + endless)
                  .run("smoke.Hello"));
  EXPECT_EQ(jvm.out(), "Hello\n");
  EXPECT_EQ(occurrences(jvm.log(), refusal(endless, "longer than 1048576 bytes")), 2);
  EXPECT_THAT(jvm.log(), HasSubstr("SamplingSettings: sampling_period_ms = 20 (default)"));
}

// The dumps are numbered in the order of loading, which differs from JDK to JDK: a link waits at each number.
TEST(ClassDumps, AreNeverWrittenThroughALink) {
  constexpr int MOST_CLASSES_BEFORE_MAIN = 1000;
  const TempDirectory elsewhere;
  const fs::path victim = elsewhere / "victim";
  putFile(victim, "precious");
  Jvm jvm;
  const fs::path dumps = jvm.workDirectory() / "dumps";
  fs::create_directory(dumps);
  for (int number = 1; number <= MOST_CLASSES_BEFORE_MAIN; number++) {
    fs::create_symlink(victim, dumps / (std::to_string(number) + "_smoke_Hello_before.class"));
  }
  ASSERT_TRUE(jvm.agent("_dump_classes=" + dumps.string()).run("smoke.Hello"));
  EXPECT_EQ(contentsOf(victim), "precious");
  EXPECT_THAT(jvm.log(), ContainsRegex("warning: debug: cannot dump .*/[0-9]+_smoke_Hello_before.class\n"));
}

}  // namespace
