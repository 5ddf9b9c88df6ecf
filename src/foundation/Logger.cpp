#include "foundation/Logger.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

#include "foundation/ErrorTexts.h"
#include "foundation/Immortal.h"
#include "foundation/LogFile.h"
#include "foundation/LogHeader.h"
#include "foundation/RLock.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "foundation/StackTrace.h"
#include "foundation/Version.h"
#include "platform/Clocks.h"
#include "platform/FileUtils.h"
#include "platform/ModifiedUtf8.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/SessionName.h"
#include "platform/UptimeProvider.h"

RLock& Logger::ourLogLock = immortal<RLock>("LoggerLock");
RString& Logger::ourCustomLogDirectory = immortal<RString>();
RString& Logger::ourSessionNameFromOptions = immortal<RString>();
RString& Logger::ourLogFilePath = immortal<RString>();

namespace {

// These need Logger::ourLogLock.
FILE* ourLogFile = nullptr;
RString& ourLogFileFailure = immortal<RString>();  // why no log file could be opened, where that is known
bool ourIsLogNameTooLong = false;                  // for any directory
bool ourIsWriteFailureTold = false;                // the console has been told that lines were lost
bool ourLogModeDecided = false;
bool ourIsWriting = false;  // a failure inside the Logger logs through it again, and must not start another file
// Where the header that this process wrote into ourLogFile ends, and its length.
int64_t ourHeaderEnd = 0;
int64_t ourHeaderLength = 0;

// How modified UTF-8 spells the NUL character.
constexpr std::string_view ENCODED_NUL = "\xC0\x80";

bool isSwitchedOn(const char* environmentVariable) {
  return r_getenv(environmentVariable) == "1";
}

bool shouldLogToStdErr() {
  RVectorSafe<RString> arguments;
  getCommandLineParameters(&arguments);
  return std::any_of(arguments.begin(), arguments.end(), [](const RString& argument) {
    return argument == "-Dqv.logger.stdErrOnly=true" || argument == "-host-server" || argument == "-dc";
  });
}

const RString& getLogSessionName() {
  if (Logger::ourSessionNameFromOptions.isEmpty()) {
    RVectorSafe<RString> arguments;
    getCommandLineParameters(&arguments);
    // Named as the snapshots are, through a Java string.
    Logger::ourSessionNameFromOptions = throughJavaStrings(getSessionNameByCommandLine(&arguments, true).view());
  }
  return Logger::ourSessionNameFromOptions;
}

void printToConsoleImpl(FILE* stream, const RString& text) {
  fputs(text.c_str(), stream);
  fflush(stream);
}

RString withDotsForNuls(std::string_view text) {
  RString printable;
  while (!text.empty()) {
    const bool isEncodedNul = text.starts_with(ENCODED_NUL);
    printable.appendChar(isEncodedNul || text.front() == '\0' ? '.' : text.front());
    text.remove_prefix(isEncodedNul ? ENCODED_NUL.size() : 1);
  }
  return printable;
}

void writeLogLine(FILE* target, const RString& text, int64_t uptimeMs);

// A full file system, or a file size limit: the user learns once that the log is incomplete, and the program runs on.
void tellLostLines(int error) {
  if (std::exchange(ourIsWriteFailureTold, true)) return;
  writeLogLine(stderr,
               concat("Cannot write the log file ", Logger::ourLogFilePath, ": ", describeErrorNumber(error),
                      ". The agent runs on, and the lines that it cannot write are lost."),
               ourUptimeProvider.getUptimeMs());
}

// The line is handed over in one piece, so that other writers of the stream or the file do not land inside it.
void writeLogLine(FILE* target, const RString& text, int64_t uptimeMs) {
  const bool isConsole = target == stdout || target == stderr;
  RString line;
  if (Logger::ourUnitedLog && !isConsole) {
    line = concat(r_getpid(), ' ');
  }
  line.appendAll(SHORT_VERSION, "* ", uptimeMs / 1000, '.', RString::formatLong(uptimeMs % 1000, 3, '0'));
  if (Logger::ourWithSystemTime) {
    line.appendAll(' ', getCurrentDateTimeVerbose());
  }
  line.appendAll(": ", text, '\n');

  if (isConsole) {
    Logger::printToConsole(target, line);
  } else {
    const size_t length = static_cast<size_t>(line.length());
    errno = 0;
    const bool isWritten = fwrite(line.c_str(), 1, length, target) == length;
    if (fflush(target) != 0 || !isWritten) tellLostLines(errno != 0 ? errno : EIO);
  }
}

// Where a line goes that has no file: standard error is the log itself when the command line asks for it.
FILE* getFallbackStream() {
  return Logger::ourLogToStderr || !Logger::ourQuiet ? stderr : nullptr;
}

void writeMessage(const RString& text, FILE* console = nullptr) {
  const int64_t uptimeMs = ourUptimeProvider.getUptimeMs();
  FILE* const target = ourLogFile != nullptr ? ourLogFile : getFallbackStream();
  if (target != nullptr) {
    writeLogLine(target, text, uptimeMs);
  }
  // A line that the log has already put on standard error is not echoed there again.
  if (console != nullptr && !(Logger::ourLogToStderr && console == target)) {
    writeLogLine(console, text, uptimeMs);
  }
}

// Answers the path of the file it closed; empty if none was open.
RString closeLogFile() {
  if (ourLogFile == nullptr) {
    return {};
  }
  writeMessage("warning: log file will be changed");
  fclose(ourLogFile);
  ourLogFile = nullptr;
  return Logger::ourLogFilePath;
}

void openLogFile() {
  const RString directory =
      Logger::ourCustomLogDirectory.isEmpty() ? getFilePathInAppSettings("log") : Logger::ourCustomLogDirectory;
  // No name in a directory that cannot be made or entered would serve, and its reason is the one to tell.
  if (RString refusal; !r_mkdirs(directory, &refusal)) {
    ourLogFile = nullptr;
    ourLogFileFailure = describeMkdirsFailure(directory, errno, refusal);
    ourIsLogNameTooLong = false;
    Logger::ourLogFilePath = directory;
    return;
  }
  OpenedLogFile file = Logger::ourUnitedLog
                           ? openUnitedLogFile(directory, getLogSessionName(), Logger::ourLogFileSizeLimit)
                           : openProcessLogFile(directory, getLogSessionName());
  ourLogFile = file.stream;
  Logger::ourLogFilePath = std::move(file.path);
  ourLogFileFailure = std::move(file.failure);
  ourIsLogNameTooLong = file.isNameTooLong;
}

void printBanner() {
  const RString product = concat("[Quorvex Mirevantor ", FULL_VERSION, "] ");
  if (ourLogFile != nullptr) {
    printToConsoleImpl(stderr, concat(product, "Log file: ", Logger::ourLogFilePath, '\n'));
    return;
  }
  const char* hint = ourIsLogNameTooLong ? "  The session name is too long for a file name: give a shorter one with "
                                           "startup option 'sessionname'"
                     : Logger::ourCustomLogDirectory.isEmpty()
                         ? "  To specify alternate log directory use startup option 'logdir'"
                         : "  Note: the log directory was altered using startup option 'logdir'";
  const RString why = ourLogFileFailure.isEmpty() ? RString() : concat(": ", ourLogFileFailure);
  printToConsoleImpl(stderr,
                     concat(product, "Cannot create log file: ", Logger::ourLogFilePath, why, '\n', hint, '\n'));
}

void writeHeader(const RString& previousPath) {
  if (ourLogFile != nullptr) {
    writeMessage(concat("Log file: ", Logger::ourLogFilePath));
  }
  if (!previousPath.isEmpty()) {
    writeMessage(concat("warning: log file changed from ", previousPath));
  }
  for (const RString& fact : getLogHeaderFacts(Logger::ourDebugPS || isSwitchedOn("R_PS"))) {
    writeMessage(fact);
  }
}

void createLogFile() {
  if (isSwitchedOn("QUORVEX_UNITED_LOG")) {
    Logger::ourUnitedLog = true;
  }
  Logger::ourLogFileCreated = true;

  const RString previousPath = closeLogFile();
  openLogFile();
  // A quiet agent leaves the console to the application, but a directory that can take no log of ours at all is
  // something that only the user can mend, and nothing else would tell them.
  static bool hasToldFailure = false;
  const bool tellsFailure =
      ourLogFile == nullptr && !ourLogFileFailure.isEmpty() && !std::exchange(hasToldFailure, true);
  if (!Logger::ourQuiet || tellsFailure) {
    printBanner();
  }
  const int64_t headerStart = ourLogFile != nullptr ? ftello(ourLogFile) : 0;
  writeHeader(previousPath);
  ourHeaderEnd = ourLogFile != nullptr ? ftello(ourLogFile) : 0;
  ourHeaderLength = ourHeaderEnd - headerStart;
}

// A header can be longer than the limit on its own (a long class path does it), and a file that held little more would
// make the log move on at every message. Such a file takes the limit's worth of messages after its header.
bool isLogFileFull() {
  if (!Logger::ourUnitedLog || ourLogFile == nullptr) {
    return false;
  }
  const int64_t length = ftello(ourLogFile);
  const int64_t limit = Logger::ourLogFileSizeLimit;
  return length > limit && (ourHeaderLength <= limit || length - ourHeaderEnd > limit);
}

// The header and the line that caused it are written without a size check.
void prepareLogFile() {
  if (!ourLogModeDecided) {
    ourLogModeDecided = true;
    Logger::ourLogToStderr = shouldLogToStdErr();
  }
  if (Logger::ourLogToStderr) {
    return;
  }
  if (!Logger::ourLogFileCreated || isLogFileFull()) {
    createLogFile();
  }
}

RString formatMegabytes(int64_t bytes) {
  constexpr int64_t BYTES_PER_MEGABYTE = 1 << 20;
  return bytes == -1 ? RString("?") : concat(bytes / BYTES_PER_MEGABYTE);
}

}  // namespace

void Logger::message(const RString& text, FILE* console) noexcept {
  if (text.isEmpty()) {
    return;
  }
  const LockHolder holder(&ourLogLock);
  const bool isReentered = std::exchange(ourIsWriting, true);
  try {
    if (!isReentered) {
      prepareLogFile();
    }
    writeMessage(text, console);
  } catch (...) {
    // Out of memory, most likely. Callers are often handling a failure already, so the line is dropped.
  }
  ourIsWriting = isReentered;
}

void Logger::messageWithStats(const RString& text) {
  const RString virtualSize = formatMegabytes(getProcessMemoryUsage());
  const RString residentSize = formatMegabytes(getProcessPhysicalMemoryUsage());
  message(concat("[m: ", virtualSize, ' ', residentSize, "] ", text));
}

void Logger::dumpStack(const RString& text) {
  RString dump = text.isEmpty() ? RString("Stack dump") : concat("Stack dump: ", text);
  appendStackTrace(&dump);
  message(dump);
}

void Logger::error(const RString& text, const char* file, int line) {
  RString report = concat("error at ", formatSourcePosition(file, line), ": ", text);
  appendStackTrace(&report);
  message(report);
  throw ZFXRuntimeException();
}

void Logger::error(const char* text, const char* file, int line) {
  error(RString(text), file, line);
}

void Logger::exceptionCaught(const char* file, int line) noexcept {
  const bool shouldExit = ourShouldExitOnException;
  try {
    messageWithStats(concat("error: exception caught at ", formatSourcePosition(file, line)));
    if (shouldExit) {
      messageWithStats("error: exiting immediately due to _exit_on_exception");
    }
  } catch (const std::bad_alloc&) {
    // What was caught may be the same lack of memory, and its handler must go on.
  }
  if (shouldExit) {
    exit(1);
  }
}

void Logger::printToConsole(FILE* stream, const RString& text) {
  const std::string_view bytes = text.view();
  if (bytes.find('\0') == std::string_view::npos && bytes.find(ENCODED_NUL) == std::string_view::npos) {
    printToConsoleImpl(stream, text);
  } else {
    printToConsoleImpl(stream, withDotsForNuls(bytes));
  }
}

RString Logger::getLogFilePath() {
  const LockHolder holder(&ourLogLock);
  return ourLogFilePath;
}

void Logger::resetSettings() {
  const LockHolder holder(&ourLogLock);
  ourQuiet = ourUnitedLog = ourWithSystemTime = ourDebugPS = ourShouldExitOnException = false;
  ourLogFileSizeLimit = DEFAULT_FILE_SIZE_LIMIT;
  ourCustomLogDirectory = RString();
  ourSessionNameFromOptions = RString();
}

RString formatSourcePosition(const char* file, int line) {
  const RString fileName = getFileName(file);
  return concat(fileName.view().substr(0, fileName.view().rfind('.')), ':', line);
}
