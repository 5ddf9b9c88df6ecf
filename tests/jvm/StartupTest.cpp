// A JVM that starts with the agent, or is attached to, and what it leaves behind.

#include <gmock/gmock.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support/Jvm.h"
#include "support/OtherUser.h"
#include "support/Snapshot.h"
#include "support/Texts.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr int64_t MS = 1'000'000;
constexpr int64_t FLAG_ATTACHED = 0x4000;
constexpr int64_t FLAG_LOADED_AT_START = 0x8000;

int lineOfBusy(const std::string& marker) {
  const std::string source = contentsOf(build::SOURCE_DIRECTORY / "tests/jvm/programs/agent/Busy.java");
  return 1 + std::count(source.begin(), source.begin() + source.find(marker), '\n');
}

void expectProfileOfBusy(const Snapshot& snapshot) {
  const CallTree tree = snapshot.callTree("main");
  const CallTree* main = tree.find("agent.Busy.main");
  ASSERT_NE(main, nullptr) << tree;
  for (const auto& [method, cpuMs] : {std::pair<std::string, int>{"heavy", 900}, {"light", 300}}) {
    const int64_t timeNs = snapshot.profileOf("agent.Busy." + method).timeNs;
    ASSERT_NEAR(timeNs, cpuMs * MS, 250 * MS) << tree;
    EXPECT_EQ(main->timeNsByLine.at(lineOfBusy(method + "'s line")), timeNs) << tree;
  }
}

Process& startBusy(Jvm& jvm) {
  Process& process = jvm.start("agent.Busy");
  EXPECT_TRUE(process.waitForOutput("ready"));
  return process;
}

TEST(Startup, SamplingChargesTheRightMethodsAndLines) {
  Jvm jvm;
  startBusy(jvm.agent("sampling,dir=out/of/the/way")).sendLine("work");
  ASSERT_TRUE(jvm.finish());
  EXPECT_EQ(jvm.out() + jvm.err(), "ready\n");

  const Snapshot snapshot = snapshotOf(jvm);
  EXPECT_EQ(snapshot.file.parent_path(), jvm.workDirectory() / "out/of/the/way");
  EXPECT_TRUE(snapshot.flags() & FLAG_LOADED_AT_START);
  EXPECT_FALSE(snapshot.hasHeap());
  EXPECT_EQ(snapshot.text(snapshot.generations.begin()->second.descriptionId), "JVM initialization");
  expectProfileOfBusy(snapshot);
  EXPECT_TRUE(holdsInOrder(jvm.log(),
                           {"Agent_OnLoad: orig_options=sampling,", "phase: 1", "isJava6: 0",
                            "Jar file created: ", "; [Java 9 or newer]", "agentStart: OK", "agentInit: OK",
                            "will start CPU sampling...", "vmInit: OK", "vmDeath: 3", snapshot.file, "vmDeath: OK"}));
}

TEST(Startup, WithoutARecordingASnapshotIsTakenOnlyOnRequest) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("smoke.Hello", {"42"}, 42));
  EXPECT_EQ(jvm.out() + jvm.err(), "Hello\n");
  EXPECT_THAT(jvm.snapshotFiles(), testing::IsEmpty());

  ASSERT_TRUE(jvm.environment("ZFX_STARTUP_OPTIONS_POST", "onexit=snapshot").run("smoke.Hello"));
  EXPECT_EQ(snapshotOf(jvm).file.parent_path(), jvm.settingsDirectory() / "snapshots");
}

TEST(Startup, TheProgramEndsAsItWouldWithoutTheAgent) {
  for (const auto& [ending, exitCode] : {std::pair{"exception", 1}, {"daemons", 5}}) {
    Jvm jvm;
    ASSERT_TRUE(jvm.agent("sampling").run("agent.Endings", {ending}, exitCode)) << ending;
    EXPECT_NO_THROW(snapshotOf(jvm)) << ending;
  }
  EXPECT_TRUE(Jvm().agent("sampling").allowLoggedErrors().run("agent.Endings", {"overflow"}, 7));

  Jvm terminated;
  kill(startBusy(terminated.agent("sampling")).pid(), SIGTERM);
  ASSERT_TRUE(eventually([&] { return terminated.log().find("vmDeath: OK") != std::string::npos; }));
  ASSERT_TRUE(terminated.finish(128 + SIGTERM));
  EXPECT_NO_THROW(snapshotOf(terminated));
}

// Among them values that would have written somewhere else than the user asked, and left nothing there now.
TEST(Startup, ARefusedOptionEndsTheProcess) {
  const std::pair<std::string, std::string> cases[] = {
      {"sampling,nonsense", "nonsense"},
      {"logdir=~/log", "'logdir' value is invalid (a leading '~' is not expanded"},
      {"onexit=snapshot,snapshot_name_format=../../escaped-{date}", "'snapshot_name_format' value is invalid"},
      {"onexit=snapshot,snapshot_name_format=sub/{date}", "'snapshot_name_format' value is invalid"},
      {"onexit=snapshot,snapshot_name_format={sessionname", "'snapshot_name_format' value is invalid"},
      {"onexit=snapshot,dir=\xff\xfesnap", "'dir' value is invalid"},
      // The log would have been named with the bytes, and the snapshots with U+FFFD.
      {"onexit=snapshot,sessionname=a\xff\xfe", "'sessionname' value is invalid (it names logs and snapshots"},
      {"tmpdir=~/t", "'tmpdir' value is invalid (a leading '~' is not expanded"},
  };
  for (const auto& [options, refusal] : cases) {
    Jvm jvm;
    ASSERT_TRUE(jvm.agent(options).run("smoke.Hello", {}, 3)) << options;
    EXPECT_THAT(jvm.out(), HasSubstr("Cannot start: invalid option: " + refusal)) << options;
    EXPECT_THAT(jvm.out(), Not(HasSubstr("Hello")));
    EXPECT_THAT(filesIn(jvm.workDirectory()), testing::IsEmpty()) << options;
    EXPECT_THAT(jvm.log(), HasSubstr("Cannot start: invalid option: " + refusal)) << options;
  }
}

// Where no snapshot can be written, the start, every periodic capture and the exit give one reason, the same, and the
// console hears it once; the log has each capture. Where no log can be written, the console names the file that was
// tried first.
TEST(Startup, AnOutputDirectoryThatCannotBeWrittenIsToldOnceWithOneReason) {
  struct Case {
    std::string dir;
    std::string logdir;
    std::string reason;
  };
  const Case cases[] = {
      {"file", "", "Not a directory"},
      {"/sys/x", "", "Operation not permitted"},
      {"open/snapshots", "", "another user could replace a level of it, since {work}/open "},
      {"", "/sys", ""},
  };
  for (const Case& given : cases) {
    Jvm jvm;
    const std::string work = jvm.workDirectory().string();
    putFile(jvm.workDirectory() / "file", "");
    fs::create_directory(jvm.workDirectory() / "open");
    fs::permissions(jvm.workDirectory() / "open", fs::perms::all);
    std::string reason = given.reason;
    if (const size_t at = reason.find("{work}"); at != std::string::npos) reason.replace(at, 6, work);
    const std::string options = given.dir.empty() ? "logdir=" + given.logdir : "dir=" + given.dir;
    Process& process = startBusy(jvm.agent("sampling,periodicperf=1," + options));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    process.sendLine("work");
    ASSERT_TRUE(jvm.finish()) << options;

    if (!given.dir.empty()) {
      const std::string directory = given.dir.starts_with("/") ? given.dir + "/" : work + "/" + given.dir + "/";
      EXPECT_THAT(jvm.err(), HasSubstr("Cannot write snapshots into " + directory + ": " + reason)) << options;
      EXPECT_EQ(std::ranges::count(linesWith(jvm.err(), reason), '\n'), 1) << jvm.err();
      EXPECT_THAT(jvm.err(), Not(HasSubstr("Cannot capture snapshot"))) << options;
      const std::string captures =
          linesWith(jvm.log(), "Cannot capture snapshot: cannot create " + directory + "Busy-");
      EXPECT_GE(std::ranges::count(captures, '\n'), 3) << jvm.log();
      EXPECT_EQ(std::ranges::count(captures, '\n'), std::ranges::count(linesWith(captures, reason), '\n')) << captures;
    } else {
      const std::string told = linesWith(jvm.err(), "Cannot create log file");
      EXPECT_THAT(told, testing::MatchesRegex(".*Cannot create log file: /sys/Busy-[0-9]+\\.log: Permission "
                                              "denied\n"));
    }
  }
}

// Both would otherwise be found only at the exit, when the whole profile is lost.
TEST(Startup, SaysAtTheStartThatTheLogOrTheSnapshotsCannotBeWritten) {
  struct Case {
    std::string options;
    bool homeIsAFile;
    std::string log;
    std::string snapshots;
  };
  const std::string notADirectory = ": Not a directory. ";
  const Case cases[] = {
      {"dir=file", false, "", "Cannot write snapshots into {work}/file/" + notADirectory},
      {"logdir=file", false, "Cannot create log file: file: Not a directory\n", ""},
      {"", true, "Cannot create log file: {work}/file/.mirevantor/log: Not a directory\n",
       "Cannot write snapshots into {work}/file/.mirevantor/snapshots/" + notADirectory},
  };
  for (const Case& given : cases) {
    Jvm jvm;
    const std::string work = jvm.workDirectory().string();
    const auto withWork = [&](std::string text) {
      if (const size_t at = text.find("{work}"); at != std::string::npos) text.replace(at, 6, work);
      return text;
    };
    putFile(jvm.workDirectory() / "file", "");
    if (given.homeIsAFile) jvm.environment("QUORVEX_HOME", work + "/file");
    ASSERT_TRUE(jvm.agent(given.options).run("smoke.Hello")) << given.options;
    EXPECT_EQ(jvm.out(), "Hello\n");
    const std::pair<std::string, std::string> messages[] = {
        {"Cannot create log file", given.log.empty() ? "" : withWork(given.log)},
        {"Cannot write snapshots", withWork(given.snapshots)},
    };
    for (const auto& [start, expected] : messages) {
      if (expected.empty()) {
        EXPECT_THAT(jvm.err(), Not(HasSubstr(start))) << given.options;
      } else {
        EXPECT_THAT(jvm.err(), HasSubstr(expected)) << given.options;
      }
    }
    // Once told in a second form, as "Cannot create the log file".
    if (!given.log.empty()) {
      EXPECT_THAT(linesWith(jvm.err(), "Cannot create"), StartsWith("[Quorvex Mirevantor "));
      EXPECT_EQ(std::ranges::count(linesWith(jvm.err(), "Cannot create"), '\n'), 1) << jvm.err();
    }
  }
}

TEST(Startup, ARefusalSaysWhereTheItemCameFromAndWhereToReadOn) {
  Jvm refused;
  ASSERT_TRUE(refused.agent("sampling").environment("ZFX_STARTUP_OPTIONS_POST", "bogus").run("smoke.Hello", {}, 3));
  EXPECT_THAT(refused.out(),
              HasSubstr("Cannot start: invalid option: bogus; the item comes from ZFX_STARTUP_OPTIONS_POST"));

  // An installation, with its documents beside the library's directory.
  Jvm installed;
  const fs::path prefix = installed.workDirectory() / "opt";
  fs::create_directories(prefix / "64");
  fs::copy(build::AGENT, prefix / "64");
  putFile(prefix / "docs/options.md", "");
  ASSERT_TRUE(installed.vmOption("-agentpath:" + (prefix / "64/libmirevantor.so").string() + "=tmpdir=/proc/none")
                  .run("smoke.Hello", {}, 8));
  EXPECT_THAT(installed.err(), HasSubstr("Cannot start: failed to create jar file: /proc/none/"));
  EXPECT_THAT(installed.err(), HasSubstr("To learn how to specify a startup option, read " +
                                         (prefix / "docs/options.md").string() + "\n"));
}

// The directory named, and why the system refused it.
TEST(Startup, ATemporaryDirectoryThatTakesNoArchiveSaysWhy) {
  const TempDirectory elsewhere;
  putFile(elsewhere / "file", "");
  const std::pair<fs::path, const char*> cases[] = {
      {elsewhere / "missing", "No such file or directory"},
      {elsewhere / "file", "Not a directory"},
      {"/sys", "Permission denied"},
  };
  for (const auto& [directory, reason] : cases) {
    Jvm jvm;
    ASSERT_TRUE(jvm.agent("tmpdir=" + directory.string()).run("smoke.Hello", {}, 8)) << directory;
    EXPECT_THAT(jvm.err(), HasSubstr("Cannot start: failed to create jar file: " + directory.string() + "/zfx"));
    EXPECT_THAT(jvm.err(), HasSubstr(std::string(".jar: ") + reason + "; to set alternate location")) << directory;
  }
}

// A class of the JVM's own is no probe, and the text must not deny that it exists.
TEST(Startup, AProbeThatCannotBeRegisteredIsReportedOnTheConsole) {
  for (const std::string name : {"no.Such", "java.lang.String"}) {
    Jvm jvm;
    ASSERT_TRUE(jvm.agent("probe_on=" + name).run("smoke.Hello"));
    EXPECT_EQ(jvm.out(), "Hello\n");
    EXPECT_THAT(jvm.err(), HasSubstr("warning: no probe was registered, and the program runs without them:\nError: "
                                     "probe class " +
                                     name + ": class not found where probes are looked up: " +
                                     jvm.tempDirectory().string() + "/zfx"));
  }
}

// The JVM would refuse the interval when allocation recording starts; it is the option that must be refused.
TEST(Startup, AValueThatTheJvmWouldRefuseIsARefusedOption) {
  for (const char* options : {"alloceach=10,_heap_sampling_interval=-5", "_heap_sampling_interval=x"}) {
    Jvm jvm;
    ASSERT_TRUE(jvm.agent(options).run("smoke.Hello", {}, 3));
    EXPECT_THAT(jvm.out(), HasSubstr("Cannot start: invalid option: '_heap_sampling_interval' value is invalid (must "
                                     "be a number >= 0)"));
    EXPECT_THAT(jvm.out(), Not(HasSubstr("Hello")));
  }
}

constexpr const char* NOT_APPLIED = "Agent already loaded; the options of this load were not applied: ";

// Two items on the command line, or one beside JAVA_TOOL_OPTIONS: the JVM starts with the first, and the user learns
// that the second was passed over.
TEST(Startup, ASecondLoadChangesNothingAndSaysSo) {
  const std::string first = "-agentpath:" + build::AGENT.string() + "=sampling";
  for (const bool byEnvironment : {false, true}) {
    Jvm jvm;
    if (byEnvironment) {
      jvm.environment("JAVA_TOOL_OPTIONS", first);
    } else {
      jvm.vmOption(first);
    }
    ASSERT_TRUE(jvm.agent("nonsense,logdir=elsewhere").run("smoke.Hello")) << byEnvironment;
    EXPECT_EQ(jvm.out(), "Hello\n");
    EXPECT_THAT(jvm.err(), HasSubstr(NOT_APPLIED + ("tmpdir=" + jvm.tempDirectory().string()) +
                                     ",nonsense,logdir=elsewhere. Restart the JVM"));
    EXPECT_FALSE(fs::exists(jvm.workDirectory() / "elsewhere"));
    EXPECT_THAT(jvm.log(), HasSubstr("Agent_OnLoad: orig_options=nonsense,logdir=elsewhere"));
    EXPECT_NO_THROW(snapshotOf(jvm));
  }

  // Neither gives options: nothing was passed over.
  Jvm jvm;
  const std::string bare = "-agentpath:" + build::AGENT.string();
  ASSERT_TRUE(
      jvm.vmOption(bare).vmOption(bare).environment("ZFX_STARTUP_OPTIONS_PRE", std::nullopt).run("smoke.Hello"));
  EXPECT_THAT(jvm.err(), HasSubstr("Agent already loaded; this load gives no options and changes nothing.\n"));
  EXPECT_THAT(jvm.err(), Not(HasSubstr("not applied")));
}

// As a build tool writes long command lines: java @args 100, where the file holds the class path and the main class.
TEST(Startup, NamesTheSessionByTheMainClassInAnArgumentFile) {
  Jvm jvm;
  Command command = jvm.agent("onexit=snapshot").command("smoke.Hello", {"100"});
  std::vector<std::string>& arguments = command.arguments;
  const auto classPath = std::ranges::find(arguments, "-cp");
  ASSERT_NE(classPath, arguments.end());
  putFile(jvm.workDirectory() / "args", "-cp \"" + classPath[1] + "\"\n" + classPath[2] + "\n");
  arguments.insert(arguments.erase(classPath, classPath + 3), "@args");

  const ProcessResult result = runCommand(command);
  ASSERT_EQ(result.exitCode, 100) << result.err;
  EXPECT_EQ(result.out, "Hello\n");
  EXPECT_EQ(snapshotOf(jvm).header.at("session_name"), "Hello");
  EXPECT_THAT(filesIn(jvm.settingsDirectory() / "log", ".log"),
              testing::ElementsAre(testing::Property(&fs::path::filename, testing::StartsWith("Hello-"))));
}

TEST(Startup, DiagnosticOptions) {
  Jvm jvm;
  jvm.agent("_dump_properties,_print_java_detail,_no_FIX_20160830_1,onexit=snapshot");
  ASSERT_TRUE(jvm.vmOption("-Dzz=last").vmOption("-Daa=first").run("smoke.Hello"));
  EXPECT_EQ(jvm.out(), "ourIsJava6=0\nourIsJava9orNewer=1\nourIsIBM=0\nourIsJRockit=0\nHello\n");
  EXPECT_TRUE(holdsInOrder(jvm.log(), {"Dumping all system properties", "  aa=first", "  java.home=", "  zz=last"}));
  // The main thread has ended without meeting the agent again, so its group was read at its start.
  const Snapshot snapshot = snapshotOf(jvm);
  EXPECT_TRUE(std::ranges::any_of(snapshot.threads, [&](const auto& entry) {
    return entry.second.endUptimeNs > 0 && snapshot.text(entry.second.groupNameId) == "main";
  }));
}

TEST(Startup, AJavaHalfThatRefusesEndsTheProcess) {
  Jvm jvm;
  const fs::path classes = jvm.workDirectory();
  putFile(classes / "Core.java", R"(package com.quorvex.runtime;
      class Core {
        static boolean init(int a, int b, String c, String d, String e, String f, String g, int h, long i, int j, int k,
                            boolean l, long[] m) {
          System.out.println(java.util.List.of(a, b, c, d, e, f, g, h, j, k, l, java.util.Arrays.toString(m)));
          return false;
        }
      })");
  ASSERT_EQ(runCommand({{build::JDK / "bin/jar", "xf", build::JAVA_HALF}, {}, classes}).exitCode, 0);
  ASSERT_EQ(runCommand({{build::JDK / "bin/javac", "-d", ".", "Core.java"}, {}, classes}).exitCode, 0);
  putFile(jvm.settingsDirectory() / "triggers.txt", "TimerListener delay=4s\n  CaptureMemorySnapshot\n\nfrom the file");

  jvm.agent("port=5-6,sessionname=S,dir=D,profiler_dir=P,ideport=7,periodicperf=9,_agent_cp=" + classes.string());
  ASSERT_TRUE(jvm.run("smoke.Hello", {}, 20));
  EXPECT_THAT(jvm.out(), testing::StartsWith("[5, 6, localhost, S, {sessionname}-{date}, D, P, 7, 0, 3600, false, "
                                             "[4000, 1, 1, 9000, 1, 0]]\n"));
  EXPECT_THAT(jvm.out(), HasSubstr("error: agentInit: Core.init() returned false"));
}

TEST(Startup, TheLibraryExportsOnlyEntryPointsAndNatives) {
  const ProcessResult symbols = runCommand({{"nm", "--dynamic", "--defined-only", "--just-symbols", build::AGENT}});
  std::vector<std::string> others = linesOf(symbols.out);
  std::erase_if(others, [](const std::string& name) { return name.starts_with("Java_com_quorvex_"); });
  EXPECT_THAT(others, testing::UnorderedElementsAre("Agent_OnLoad", "Agent_OnAttach", "Agent_OnUnload", "JVM_OnLoad"));
}

TEST(Attach, SamplesThreadsThatWereAlreadyRunning) {
  Jvm jvm;
  Process& process = startBusy(jvm);
  ASSERT_THAT(jvm.attach("sampling,_advance_generation_on_attach"), HasSubstr("return code: 0"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());
  EXPECT_EQ(jvm.out(), "ready\n");

  const Snapshot snapshot = snapshotOf(jvm);
  EXPECT_TRUE(snapshot.flags() & FLAG_ATTACHED);
  EXPECT_EQ(snapshot.text(snapshot.generations.begin()->second.descriptionId), "Agent attached");
  expectProfileOfBusy(snapshot);
}

TEST(Attach, FailuresLeaveNoTraceAndCanBeRetried) {
  Jvm jvm;
  Process& process = startBusy(jvm.environment("JAVA_TOOL_OPTIONS", "-Dkept=1").allowLoggedErrors());
  const std::pair<std::string, int> failures[] = {
      {"dir=wrong,periodicperf=1,nonsense", 3},
      {"alloceach=10,_heap_sampling_interval=-5", 3},  // the JVM would refuse it when recording starts
      {"sessionname=Wrong,tmpdir=/proc/none", 8},
      {"_agent_cp=/none", -1},                        // the JVM rejects the path
      {"_agent_cp=" + build::PROGRAMS.string(), -1},  // it lacks the Java half, so a Java exception is pending
  };
  for (const auto& [options, code] : failures) {
    EXPECT_THAT(jvm.attach(options), HasSubstr("return code: " + std::to_string(code))) << options;
  }
  process.sendLine("environment");
  ASSERT_TRUE(process.waitForOutput("tool options: [-Dkept=1]"));

  ASSERT_THAT(jvm.attach("sampling"), HasSubstr("return code: 0"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());

  const Snapshot snapshot = snapshotOf(jvm);
  EXPECT_EQ(snapshot.file.parent_path(), jvm.settingsDirectory() / "snapshots");
  EXPECT_EQ(snapshot.header.at("session_name"), "Busy");
  expectProfileOfBusy(snapshot);
}

TEST(Attach, WithoutTheInnerQuotesSaysHowToQuote) {
  Jvm jvm;
  Process& process = startBusy(jvm);
  const ProcessResult jcmd = runCommand({{build::JDK / "bin/jcmd", std::to_string(process.pid()), "JVMTI.agent_load",
                                          build::AGENT, "sampling,dir=somewhere"}});
  EXPECT_THAT(jcmd.out, HasSubstr("return code: 3"));
  ASSERT_THAT(jvm.attach("sampling,dir=somewhere"), HasSubstr("return code: 0"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());
  EXPECT_EQ(snapshotOf(jvm).file.parent_path(), jvm.workDirectory() / "somewhere");
  EXPECT_THAT(jvm.out(),
              HasSubstr("Cannot start: invalid option: dir; jcmd cuts its argument at the first '=', so give "
                        "the options in double quotes inside single quotes: jcmd PID JVMTI.agent_load "
                        "LIBRARY '\"OPTIONS\"'\n"));
}

TEST(Attach, ToAJvmThatHasTheAgentChangesNothingAndFails) {
  Jvm jvm;
  Process& process = startBusy(jvm.agent("sampling"));
  EXPECT_THAT(jvm.attach("nonsense"), HasSubstr("return code: 7"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());
  EXPECT_EQ(jvm.out(), "ready\n");
  EXPECT_THAT(jvm.err(), HasSubstr(std::string(NOT_APPLIED) + "tmpdir="));
  EXPECT_TRUE(holdsInOrder(jvm.log(), {"Agent_OnAttach: orig_options=nonsense", NOT_APPLIED}));
  EXPECT_EQ(snapshotOf(jvm).flags() & (FLAG_ATTACHED | FLAG_LOADED_AT_START), FLAG_LOADED_AT_START);
}

TEST(Attach, SaysThatExceptionsCannotBeRecordedAndStartsTheRest) {
  Jvm jvm;
  Process& process = startBusy(jvm);
  ASSERT_THAT(jvm.attach("exceptions=on,sampling"), HasSubstr("return code: 0"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());
  EXPECT_THAT(jvm.err(), HasSubstr("exceptions cannot be recorded after an attach. The other options apply."));
  expectProfileOfBusy(snapshotOf(jvm));
}

// Each would take the JVM's only load and do nothing of what it asks. Refused, it leaves the load to an attach that
// corrects it, and the console says what to change in the attach, not in a command line.
TEST(Attach, ThatCanDoNothingOfWhatItAsksIsRefusedAndLeavesTheLoadFree) {
  Jvm jvm;
  putFile(jvm.workDirectory() / "file", "");
  Process& process = startBusy(jvm);
  const std::string onlyExceptions =
      "Cannot start: exceptions cannot be recorded after an attach, and the attach asks for nothing else to record: "
      "the JVM gives exception events only to an agent loaded at its start. Attach again with 'sampling', 'monitors' "
      "or 'alloceach=<n>'\n";
  const std::tuple<std::string, int, std::string> failures[] = {
      {"sampling,dir=file", 11,
       "Cannot start: cannot write snapshots into " + (jvm.workDirectory() / "file/").string() +
           ": Not a directory. Attach again with 'dir=<directory>' naming a directory that you can write\n"},
      {"exceptions=on", 12, onlyExceptions},
      {"sessionname=Only,exceptions=on,probe_off=.Ant", 12, onlyExceptions},
  };
  for (const auto& [options, code, message] : failures) {
    EXPECT_THAT(jvm.attach(options), HasSubstr("return code: " + std::to_string(code))) << options;
    EXPECT_THAT(jvm.err(), HasSubstr(message)) << options;
  }
  ASSERT_THAT(jvm.attach("sampling,exceptions=on"), HasSubstr("return code: 0"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());
  EXPECT_THAT(jvm.err(), Not(HasSubstr("startup option")));
  expectProfileOfBusy(snapshotOf(jvm));
}

// A program may load the agent with no recording on purpose, to drive it through Callback, so the load is kept. A user
// who meant to profile must learn at once that the JVM's only load is used up.
TEST(Attach, ThatAsksToRecordNothingSaysSoAndThatALaterAttachWillBeRefused) {
  const std::string warning =
      "warning: this attach asks for nothing to record, so the agent records nothing until the program starts a "
      "recording through com.quorvex.runtime.Callback; the JVM takes the agent only once, so every later attach "
      "will be refused. To profile the program, restart it and attach with 'sampling', 'monitors' or 'alloceach=<n>'\n";
  const std::pair<std::string, bool> cases[] = {
      {"", true}, {"exceptions=off", true}, {"sessionname=Quiet,dir=.", true}, {"monitors", false}};
  for (const auto& [options, isIdle] : cases) {
    Jvm jvm;
    startBusy(jvm);
    ASSERT_THAT(jvm.attach(options), HasSubstr("return code: 0")) << options;
    EXPECT_THAT(jvm.attach("sampling"), HasSubstr("return code: 7")) << options;
    ASSERT_TRUE(jvm.finish()) << options;
    const std::string said = linesWith(jvm.err(), "nothing to record");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), isIdle ? 1 : 0) << options << '\n' << jvm.err();
    if (isIdle) {
      EXPECT_THAT(said, testing::EndsWith(warning)) << options;
    }
  }
}

// The triggers of the settings directory's triggers.txt, or of a file that triggers= names, write their snapshots after
// an attach that names no recording: the console must not tell the user that nothing is recorded then, nor may the
// attach be refused for asking only for exceptions, which it cannot record.
TEST(Attach, WhoseTriggersWriteSnapshotsIsNotToldThatItRecordsNothing) {
  const std::string timer = "TimerListener delay=1s\n  CaptureMemorySnapshot\n";
  const std::pair<bool, const char*> cases[] = {{false, ""}, {true, ""}, {false, "exceptions=on"}};
  for (const auto& [isNamed, options] : cases) {
    SCOPED_TRACE(std::string(isNamed ? "triggers= " : "triggers.txt ") + options);
    Jvm jvm;
    const fs::path triggers = isNamed ? jvm.workDirectory() / "timer" : jvm.settingsDirectory() / "triggers.txt";
    fs::create_directories(triggers.parent_path());
    putFile(triggers, timer);
    startBusy(jvm);
    ASSERT_THAT(jvm.attach(isNamed ? "triggers=" + triggers.string() : options), HasSubstr("return code: 0"));
    EXPECT_TRUE(eventually([&] { return !jvm.snapshotFiles().empty(); }, 30s));
    ASSERT_TRUE(jvm.finish());
    EXPECT_THAT(jvm.err(), Not(HasSubstr("records nothing")));
  }
}

// A triggers file counts for an attach by the triggers in it that will run, not by its text: one of comments or of
// triggers that are passed over leaves an attach that asks for nothing, told so, and one that asks only for exceptions,
// refused.
TEST(Attach, CountsOnlyTheTriggersThatWillRun) {
  const std::string timer = "TimerListener delay=1s\n  CapturePerformanceSnapshot\n";
  struct Case {
    const char* name;
    std::string text;
    bool runs;
    const char* passedOver;  // what the log says of the triggers passed over, if any
  };
  const Case cases[] = {
      {"empty", "", false, nullptr},
      {"comments and blank lines", "# TimerListener delay=1s\n\n \t\n  # CapturePerformanceSnapshot\r\n", false,
       nullptr},
      {"a trigger passed over", "TimerListener delay=1s\n  CaptureThreadDump\n", false, "1 (lines 1-2)"},
      {"a good trigger", timer, true, nullptr},
      {"a good trigger among bad lines",
       "  CaptureMemorySnapshot\nTimerListener delay=0s\n  CaptureMemorySnapshot\n# timer\n" + timer +
           "TimerListener delay=2s\n",
       true, "3 (lines 1, 2-3, 7)"},
      {"a signed period in a file padded with zero bytes",
       "TimerListener delay=+1s\n  CapturePerformanceSnapshot\n" + std::string(4, '\0'), true, nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Jvm jvm;
    putFile(jvm.settingsDirectory() / "triggers.txt", test.text);
    startBusy(jvm);
    if (test.runs) {
      ASSERT_THAT(jvm.attach("exceptions=on"), HasSubstr("return code: 0"));
      EXPECT_TRUE(eventually([&] { return !jvm.snapshotFiles().empty(); }, 30s));
    } else {
      EXPECT_THAT(jvm.attach("exceptions=on"), HasSubstr("return code: 12"));
      EXPECT_THAT(jvm.err(), HasSubstr("Cannot start: exceptions cannot be recorded after an attach"));
      ASSERT_THAT(jvm.attach(""), HasSubstr("return code: 0"));
      EXPECT_THAT(jvm.attach("sampling"), HasSubstr("return code: 7"));
    }
    ASSERT_TRUE(jvm.finish());
    EXPECT_EQ(jvm.err().find("warning: this attach asks for nothing to record") == std::string::npos, test.runs);
    if (!test.runs) {
      EXPECT_THAT(jvm.snapshotFiles(), testing::IsEmpty());
    }
    if (test.passedOver != nullptr) {
      EXPECT_THAT(jvm.log(), HasSubstr(std::string("warning: unsupported triggers passed over: ") + test.passedOver));
    }
  }
}

// A user who attaches again to add a recording, or to mend the quoting.
TEST(Attach, ASecondAttachFailsAndTheFirstGoesOn) {
  Jvm jvm;
  Process& process = startBusy(jvm);
  ASSERT_THAT(jvm.attach("sampling"), HasSubstr("return code: 0"));
  EXPECT_THAT(jvm.attach("sampling,monitors"), HasSubstr("return code: 7"));
  process.sendLine("work");
  ASSERT_TRUE(jvm.finish());
  EXPECT_THAT(jvm.err(), HasSubstr(",sampling,monitors. Restart the JVM"));
  expectProfileOfBusy(snapshotOf(jvm));
}

TEST(HeapDumpDetector, RecordsADumpInTheWorkingDirectoryOrAtTheGivenPath) {
  Jvm inDirectory;
  inDirectory.agent("onexit=snapshot").start("agent.HeapDump", {"java_pidPID.hprof"});
  Jvm atPath;
  atPath.agent("onexit=snapshot").vmOption("-XX:HeapDumpPath=" + (atPath.tempDirectory() / "dump.hprof").string());
  atPath.start("agent.HeapDump", {atPath.tempDirectory() / "dump.hprof"});

  for (Jvm* jvm : {&inDirectory, &atPath}) {
    ASSERT_TRUE(jvm->finish());
    const Snapshot snapshot = snapshotOf(*jvm);
    ASSERT_EQ(snapshot.snapshots.size(), 1u);
    EXPECT_EQ(snapshot.text(snapshot.snapshots.begin()->second.nameId), jvm->out());
    EXPECT_EQ(snapshot.snapshots.begin()->second.flags, 0x1011);
  }
}

// Dumps that the JVM writes itself, through -XX:HeapDumpPath given anywhere the JVM reads it or set while it runs.
TEST(HeapDumpDetector, WatchesThePathThatTheJvmWrites) {
  struct Case {
    const char* variable;  // where the path is given, null for the command line, or "" for the program's own call
    const char* path;      // in the directory of dumps
    const char* written;   // the file that the JVM writes there, PID for the process id
    int collections = 1;
    const char* option = nullptr;  // for the JVM
  };
  const Case cases[] = {
      {"JAVA_TOOL_OPTIONS", "d-%p.hprof", testJdkVersion() >= 25 ? "d-PID.hprof" : "d-%p.hprof"},
      {"JDK_JAVA_OPTIONS", "", "java_pidPID.hprof"},
      {"_JAVA_OPTIONS", "d.hprof", "d.hprof"},
      {nullptr, "old.hprof", "old.hprof.1", 2},                         // the first dump finds the file there and fails
      {nullptr, "d.hprof", "d.hprof", 1, "--limit-modules=java.base"},  // no module to read the flags with
      {"", "live-%p.hprof", testJdkVersion() >= 25 ? "live-PID.hprof" : "live-%p.hprof"},
  };
  std::vector<std::unique_ptr<Jvm>> jvms;
  for (const Case& test : cases) {
    Jvm& jvm = *jvms.emplace_back(std::make_unique<Jvm>());
    const fs::path directory = jvm.workDirectory() / "dumps";
    putFile(directory / "old.hprof", "");
    const std::string path = "-XX:HeapDumpPath=" + (directory / test.path).string();
    std::vector<std::string> arguments = {directory, std::to_string(test.collections)};
    if (test.variable == nullptr) {
      jvm.vmOption("-XX:HeapDumpPath=" + jvm.workDirectory().string()).vmOption(path);
    } else if (*test.variable != '\0') {
      jvm.environment(test.variable, path);
    } else {
      arguments.push_back(directory / test.path);
    }
    if (test.variable == nullptr || *test.variable != '\0') jvm.vmOption("-XX:+HeapDumpBeforeFullGC");
    if (test.option != nullptr) jvm.vmOption(test.option);
    jvm.agent("onexit=snapshot").start("agent.FullGcDump", arguments);
  }
  for (size_t i = 0; i < jvms.size(); i++) {
    ASSERT_TRUE(jvms[i]->finish());
    const std::string out = jvms[i]->out();
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), (jvms[i]->workDirectory() / "dumps" / cases[i].written).string());
    const Snapshot snapshot = snapshotOf(*jvms[i]);
    EXPECT_EQ(snapshot.snapshots.size(), 1u) << cases[i].written;
    for (const auto& [index, row] : snapshot.snapshots) EXPECT_EQ(row.flags, 0x1011);
  }
}

// HotSpot writes a dump only into a new file of its own user, and refuses a name that is taken ("File exists"), a
// link's included. Somebody else who can write a directory of dumps may put anything there, before the JVM's dump or
// after, and make it change.
TEST(HeapDumpDetector, PassesOverWhatSomebodyElsePutsAtTheDumpsPath) {
  struct Case {
    const char* what;
    const char* how;  // to change the planted thing once the detector has had its first look
  };
  std::vector<Case> cases = {{"link", "append"}, {"old file", "move"}};
  std::string why;
  const std::optional<OtherUser> peer = otherUser(why);
  if (peer) {
    cases.push_back({"another user's file", "append"});
  } else {
    std::cout << "not tried: another user's file, since one cannot act as another user: " << why << '\n';
  }

  std::vector<std::unique_ptr<Jvm>> jvms;
  for (const Case& test : cases) {
    Jvm& jvm = *jvms.emplace_back(std::make_unique<Jvm>());
    const fs::path directory = jvm.workDirectory() / "dumps";
    fs::create_directories(directory);
    const fs::path planted = directory / "d.hprof";
    fs::path theirs = planted;
    if (test.what == std::string("link")) {
      theirs = jvm.tempDirectory() / "target";
      fs::create_symlink(theirs, planted);
    } else if (test.what == std::string("old file")) {
      theirs = directory / "old";
      putFile(theirs, "an old dump");
      fs::last_write_time(theirs, fs::file_time_type::clock::now() - std::chrono::hours(1));
    } else {
      putFile(planted, "");
      EXPECT_EQ(chown(planted.c_str(), peer->uid, peer->gid), 0);
    }
    jvm.vmOption("-XX:HeapDumpPath=" + planted.string()).agent();
    jvm.start("agent.PlantedDump", {planted, theirs, test.how, directory / "real.hprof"});
  }
  for (size_t i = 0; i < jvms.size(); i++) {
    ASSERT_TRUE(jvms[i]->finish());
    EXPECT_THAT(jvms[i]->out(), HasSubstr("refused: "));
    EXPECT_THAT(jvms[i]->out(), testing::EndsWith("\nrecorded: real")) << cases[i].what;
  }
}

// A dump that the JVM writes as soon as it starts may show a time before its start: file systems keep coarse times
// (whole seconds on ext2 with small inodes, two on FAT), and a file server's clock may run a little behind.
TEST(HeapDumpDetector, RecordsADumpWhoseFileTimeLagsTheClock) {
  Jvm jvm;
  const fs::path directory = jvm.workDirectory() / "dumps";
  fs::create_directories(directory);
  jvm.preload("LaggingFileTimes")
      .environment("LAGGING_FILE_TIMES_DIRECTORY", directory.string())
      .vmOption("-XX:+HeapDumpBeforeFullGC")
      .vmOption("-XX:HeapDumpPath=" + (directory / "d.hprof").string());
  jvm.agent("onexit=snapshot").start("agent.FullGcDump", {directory, "1"});
  ASSERT_TRUE(jvm.finish());
  const std::string out = jvm.out();
  EXPECT_EQ(out.substr(out.rfind('\n') + 1), (directory / "d.hprof").string());
}

// HotSpot answers a request for which it finds no memory with JVMTI_ERROR_OUT_OF_MEMORY, or with null and an
// OutOfMemoryError; under "ulimit -v" that happens anywhere. It fails what the agent was doing, with a log line, and
// nothing more: neither the program nor the agent ends.
TEST(JvmWithoutMemory, FailsOnlyWhatTheAgentWasDoing) {
  struct Case {
    const char* what;
    const char* fault;  // a JVMTI function that fails at once, from the start
    const char* options;
    const char* program;
    const char* out;
    const char* line;  // in the log
  };
  const Case cases[] = {
      {"the start of an agent thread", "RunAgentThread,0", "sampling", "smoke.Hello", "Hello\n",
       "Cannot start: the JVM has no memory left for the agent at "},
      {"the load", "SetNativeMethodPrefix,0", "sampling", "smoke.Hello", "Hello\n",
       "; the program runs without the agent"},
      {"a monitor event", "GetObjectMonitorUsage,0", "monitors", "recording.Contention", "",
       "; dropped: the event or call guarded at "},
      {"a look of the heap dump detector", nullptr, "", "snapshots.StarvedDetector", "recorded",
       "; dropped: a look of the heap dump detector"},
  };
  std::vector<std::unique_ptr<Jvm>> jvms;
  for (const Case& test : cases) {
    Jvm& jvm = *jvms.emplace_back(std::make_unique<Jvm>());
    if (test.fault != nullptr) {
      jvm.vmOption("-agentpath:" + (build::NATIVE_DIRECTORY / "libJvmtiFaults.so").string() + '=' + test.fault);
    }
    jvm.agent(test.options).start(test.program);
  }
  for (size_t i = 0; i < jvms.size(); i++) {
    Jvm& jvm = *jvms[i];
    EXPECT_TRUE(jvm.finish()) << cases[i].what;
    if (*cases[i].out != '\0') {
      EXPECT_EQ(jvm.out(), cases[i].out) << cases[i].what;
    }
    EXPECT_THAT(jvm.log(), HasSubstr(cases[i].line)) << cases[i].what;
  }
  for (const size_t start : {0, 1}) EXPECT_THAT(jvms[start]->err(), HasSubstr(cases[start].line)) << cases[start].what;
}

}  // namespace
