#include "foundation/Logger.h"

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <regex>
#include <thread>
#include <utility>

#include "foundation/LimitedLogger.h"
#include "foundation/LogFile.h"
#include "foundation/Version.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace testing;

namespace {

const std::string PID = std::to_string(getpid());
const std::string PREFIX = SHORT_VERSION + R"(\* [0-9]+\.[0-9]{3})"s;

// The texts of a file's messages, without prefixes and continuation lines.
std::vector<std::string> messagesIn(const fs::path& file) {
  const std::regex prefix("^([0-9]+ )?" + PREFIX + ": ");
  std::vector<std::string> messages;
  for (const std::string& line : linesOf(contentsOf(file))) {
    if (std::smatch match; std::regex_search(line, match, prefix)) messages.push_back(match.suffix());
  }
  return messages;
}

class LoggerTest : public Test {
 protected:
  fs::path file(const std::string& name) const { return log.directory() / name; }
  std::vector<std::string> messages() const { return messagesIn(Logger::getLogFilePath().c_str()); }

  static constexpr int DEFAULT_LIMIT = Logger::DEFAULT_FILE_SIZE_LIMIT;

  static void useUnitedLog(int sizeLimit) {
    Logger::ourUnitedLog = true;
    Logger::ourLogFileSizeLimit = sizeLimit;
  }

  LogCapture log;
};

TEST_F(LoggerTest, FirstMessageCreatesTheFileWithItsHeader) {
  Logger::message("");
  EXPECT_THAT(filesIn(log.directory().path()), IsEmpty());

  Logger::ourDebugPS = true;
  Logger::message("first\nsecond");

  const fs::path path = file("App-" + PID + ".log");
  std::vector<std::string> lines = messagesIn(path);
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("warning: log file changed from "); });
  EXPECT_THAT(
      lines,
      ElementsAre(
          "Log file: " + path.string(), "Command line:", "Executable: " + fs::read_symlink("/proc/self/exe").string(),
          "uname:", sizeof(void*) == 8 ? "Linux; linux-x86-64; 64-bit process" : "Linux; linux-x86-32; 32-bit process",
          MatchesRegex("Today is [0-9]{8}"), MatchesRegex("full_build_stamp: [0-9.]+ [0-9]{12}"),
          StartsWith("Agent library path: "), "DebugPS: PID=" + PID, "getTimeNsInfo: \"monotonic_raw\"", "first"));
  EXPECT_THAT(log.text(), AllOf(HasSubstr("uname:\n  sysname: Linux\n  release: "), HasSubstr("\n* " + PID + " "),
                                EndsWith(": first\nsecond\n")));
}

TEST_F(LoggerTest, PrefixHasThePidInUnitedFilesOnly) {
  setenv("QUORVEX_UNITED_LOG", "1", 1);
  Logger::ourWithSystemTime = true;
  internal::CaptureStdout();
  Logger::message("a\xC0\x80z", stdout);
  unsetenv("QUORVEX_UNITED_LOG");

  const std::string time = " [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";
  EXPECT_THAT(internal::GetCapturedStdout(), MatchesRegex(PREFIX + time + ": a\\.z\n"));
  EXPECT_THAT(linesOf(contentsOf(file("App.1.log"))).back(), MatchesRegex(PID + " " + PREFIX + time + ": a\xC0\x80z"));
}

TEST_F(LoggerTest, WithoutAFileLinesGoToStandardErrorUnlessQuiet) {
  putFile(file("plain"), "");
  Logger::ourCustomLogDirectory = file("plain/below").c_str();
  for (const bool isUnited : {false, true}) {
    for (const bool isQuiet : {false, true}) {
      Logger::ourUnitedLog = isUnited;
      Logger::ourQuiet = isQuiet;
      Logger::ourLogFileCreated = false;
      internal::CaptureStderr();
      Logger::message("homeless");
      const std::string printed = internal::GetCapturedStderr();
      if (isQuiet) {
        EXPECT_EQ(printed, "");
      } else {
        EXPECT_THAT(printed, StartsWith("[Quorvex Mirevantor "s + FULL_VERSION +
                                        "] Cannot create log file: " + Logger::getLogFilePath().c_str() +
                                        ": Not a directory\n  Note: the log directory was altered"));
        EXPECT_THAT(printed, EndsWith(": homeless\n"));
      }
    }
  }
}

TEST(LogFile, UnitedLogContinuesTheHighestNumberThatHasRoom) {
  constexpr int LIMIT = 10;
  const struct {
    std::map<std::string, int> sizes;
    const char* chosen;
  } cases[] = {
      {{}, "App.1.log"},
      {{{"App.3.log", LIMIT}, {"App.x.log", 0}, {"App.log", 0}, {"App.-5.log", 0}, {"Other.9.log", 0}}, "App.3.log"},
      {{{"App.3.log", LIMIT + 1}, {"App.8x.log", 0}, {"App.9.txt", 0}}, "App.4.log"},
      {{{"App2.7.log", 0}}, "App.7.log"},
      {{{"App.2.log/makes a directory", 0}}, "App.3.log"},
      {{{"App.9223372036854775807.log", LIMIT + 1}}, "App.1.log"},
  };
  for (const auto& [sizes, chosen] : cases) {
    const TempDirectory directory;
    for (const auto& [name, size] : sizes) putFile(directory / name, std::string(size, 'x'));
    const OpenedLogFile opened = openUnitedLogFile(directory.path().c_str(), "App", LIMIT);
    ASSERT_NE(opened.stream, nullptr);
    fclose(opened.stream);
    EXPECT_EQ(opened.path.c_str(), directory / chosen);
  }
}

TEST(LogFile, SessionNameCannotLeaveTheDirectory) {
  EXPECT_EQ(toFileNamePart("my:app/../b*\t\\<>|\"? \xC3\xA9").view(), "my-app-..-b-------- \xC3\xA9");
}

TEST_F(LoggerTest, HeaderLongerThanTheLimitIsFollowedByTheLimitsWorthOfMessages) {
  constexpr int LIMIT = 200;
  constexpr int MESSAGES = 100;
  useUnitedLog(LIMIT);
  Logger::message("first");
  const int64_t headerLength = fs::file_size(file("App.1.log"));
  ASSERT_GT(headerLength, LIMIT);
  for (int i = 1; i < MESSAGES; i++) Logger::message(concat("message ", i));

  std::vector<fs::path> files;
  for (size_t n = 1; n <= filesIn(log.directory().path()).size(); n++)
    files.push_back(file(concat("App.", n, ".log").c_str()));
  ASSERT_GT(files.size(), 1U);
  ASSERT_EQ(files.back(), fs::path(Logger::getLogFilePath().c_str()));
  // A line takes some 30 bytes, so each file holds at least 6 of them.
  EXPECT_LT(files.size(), MESSAGES / 5);
  for (const fs::path& path : files) {
    const std::vector<std::string> lines = messagesIn(path);
    EXPECT_EQ(lines.at(0), "Log file: " + path.string());
    if (path != files.back()) {
      EXPECT_EQ(lines.back(), "warning: log file will be changed");
      EXPECT_GT(static_cast<int64_t>(fs::file_size(path)), headerLength + LIMIT) << path;
    }
  }
  EXPECT_EQ(messagesIn(files.at(1)).at(1), "warning: log file changed from " + files.at(0).string());
  EXPECT_EQ(messagesIn(files.back()).back(), concat("message ", MESSAGES - 1).c_str());
}

TEST_F(LoggerTest, NeverWritesThroughWhatOthersPlantedAtItsNames) {
  putFile(file("victim"), "precious");
  fs::create_symlink(file("victim"), file("App-" + PID + ".log"));
  fs::create_symlink(file("nothing"), file("App-" + PID + "-2.log"));
  ASSERT_EQ(mkfifo(file("App-" + PID + "-3.log").c_str(), 0600), 0);
  fs::create_symlink(file("victim"), file("App.7.log"));  // the highest number, where the united log begins

  Logger::message("per process");
  ASSERT_EQ(fs::path(Logger::getLogFilePath().c_str()), file("App-" + PID + "-4.log"));
  useUnitedLog(DEFAULT_LIMIT);
  Logger::ourLogFileCreated = false;
  Logger::message("united");
  ASSERT_EQ(fs::path(Logger::getLogFilePath().c_str()), file("App.8.log"));

  EXPECT_EQ(messagesIn(file("App-" + PID + "-4.log")).back(), "warning: log file will be changed");
  EXPECT_EQ(messagesIn(file("App.8.log")).back(), "united");
  EXPECT_EQ(contentsOf(file("victim")), "precious");
  EXPECT_FALSE(fs::exists(file("nothing")));
}

// The mode comes from the command line, which a test cannot choose; so the Logger is put in it by hand, without a file.
TEST_F(LoggerTest, StandardErrorOnlyModeWritesThereEvenWhenQuiet) {
  putFile(file("plain"), "");
  Logger::ourCustomLogDirectory = file("plain/below").c_str();
  Logger::message("decides the mode");
  const bool wasToStderr = std::exchange(Logger::ourLogToStderr, true);
  internal::CaptureStderr();
  Logger::message("to the log");
  Logger::message("to the log and the console", stderr);
  const std::string printed = internal::GetCapturedStderr();
  Logger::ourLogToStderr = wasToStderr;

  EXPECT_THAT(linesOf(printed), ElementsAre(MatchesRegex(PREFIX + ": to the log"),
                                            MatchesRegex(PREFIX + ": to the log and the console")));
}

TEST_F(LoggerTest, ThreadsLoseNoLineAcrossRotations) {
  constexpr int THREADS = 4;
  constexpr int LINES = 300;
  useUnitedLog(12000);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; t++) {
      threads.emplace_back([t] {
        for (int i = 0; i < LINES; i++) Logger::message(concat("line ", t * LINES + i));
      });
    }
  }
  std::multiset<std::string> written;
  for (const fs::path& path : filesIn(log.directory().path())) {
    for (const std::string& message : messagesIn(path)) written.insert(message);
  }
  EXPECT_GT(written.count("warning: log file will be changed"), 1U);
  for (int i = 0; i < THREADS * LINES; i++) ASSERT_EQ(written.count("line " + std::to_string(i)), 1U) << i;
}

TEST_F(LoggerTest, ErrorsNameTheirPlaceAndCarryTheNativeStack) {
  EXPECT_THROW(Logger::error("broken", "src/db/DB.cpp", 7), ZFXRuntimeException);
  Logger::dumpStack("");
  Logger::dumpStack("why");
  Logger::exceptionCaught();

  const std::string frames = "(\n  [^\n]*\\[0x[0-9a-f]+\\])+\n";
  EXPECT_THAT(log.text(), AllOf(ContainsRegex(": error at DB:7: broken" + frames),
                                ContainsRegex(": Stack dump" + frames), ContainsRegex(": Stack dump: why" + frames)));
  EXPECT_THAT(messages().back(), MatchesRegex(R"(\[m: [0-9]+ [0-9]+\] error: exception caught at LoggerTest:[0-9]+)"));
}

TEST_F(LoggerTest, ExitOnExceptionEndsTheProcessAfterItsLine) {
  Logger::message("before");
  EXPECT_EXIT((Logger::ourShouldExitOnException = true, Logger::exceptionCaught()), ExitedWithCode(1), "");
  EXPECT_THAT(messages().back(), EndsWith("] error: exiting immediately due to _exit_on_exception"));
}

// A full file system would take the log's lines as silently as a file size limit does; the limit is one that a test can
// set. The child answers how often its standard error was told.
TEST_F(LoggerTest, AFileThatTakesNoMoreLinesIsToldOnceAndTheProgramRunsOn) {
  const fs::path told = log.directory() / "stderr";
  const auto writeBeyondTheLimit = [&] {
    Logger::message("before");
    if (freopen(told.c_str(), "w", stderr) == nullptr) std::_Exit(100);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(fs::file_size(Logger::getLogFilePath().c_str()) + 100), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(101);
    for (int i = 0; i < 50; i++) Logger::message(std::string(100, 'x').c_str());
    fflush(stderr);
    const std::string text = contentsOf(told);
    int count = 0;
    for (size_t at = text.find("Cannot write the log file "); at != std::string::npos;
         at = text.find("Cannot", at + 1)) {
      count++;
    }
    const bool isWhole = text.find(
                             ": File too large. The agent runs on, and the lines that it cannot write are "
                             "lost.\n") != std::string::npos;
    std::_Exit(isWhole ? count : 102);
  };
  EXPECT_EXIT(writeBeyondTheLimit(), ExitedWithCode(1), "");
}

TEST(Console, ShowsEachNulAsOneDot) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\0z"s, "a.z"}, {"\xC0\x80\x80", ".\x80"}, {"\xC0-\x80", "\xC0-\x80"}, {"\0\xC0\xC0\x80"s, ".\xC0."}};
  for (const auto& [text, shown] : cases) {
    internal::CaptureStdout();
    Logger::printToConsole(stdout, RString(text));
    EXPECT_EQ(internal::GetCapturedStdout(), shown);
  }
}

TEST_F(LoggerTest, LimitedLoggerWritesTwentyDistinctTexts) {
  LimitedLogger limited;
  for (int i = 0; i < 50; i++) limited.message(concat("odd ", i / 2));
  LimitedLogger().message("odd 0");

  EXPECT_THAT(messages(), AllOf(Contains(StartsWith("odd ")).Times(21), Contains("odd 0").Times(2)));
  EXPECT_THAT(log.text(), HasSubstr(": odd 19\n    (further similar warnings will be skipped...)\n"));
}

}  // namespace
