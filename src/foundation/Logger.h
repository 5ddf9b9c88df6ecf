#pragma once

#include <cstdio>

#include "foundation/Failure.h"
#include "foundation/RLock.h"
#include "foundation/RString.h"

// The process-wide log. Any thread may call it, under any lock: it calls neither JNI nor JVMTI.
//
// The first message creates the file and writes its header; every line is flushed at once. Without a file the lines
// go to standard error, unless ourQuiet. When the command line asks for standard error only (ourLogToStderr), there is
// no file, and every line goes there, quiet or not. A failure of the log itself never stops the caller.
class Logger {
 public:
  Logger() = delete;

  // Logs one line, and echoes it on `console` unless that is null. An empty text is ignored.
  static void message(const RString& text, FILE* console = nullptr) noexcept;

  // Logs the text behind the virtual and the resident size of the process, in megabytes.
  static void messageWithStats(const RString& text);

  // Logs the text with the native stack.
  static void dumpStack(const RString& text);

  // Logs the text with the caller's position and the native stack, then throws ZFXRuntimeException.
  [[noreturn, gnu::cold]] static void error(const RString& text, const char* file = __builtin_FILE(),
                                            int line = __builtin_LINE());
  [[noreturn, gnu::cold]] static void error(const char* text, const char* file = __builtin_FILE(),
                                            int line = __builtin_LINE());

  // To be called by every handler that catches a failure and goes on. Ends the process if ourShouldExitOnException.
  static void exceptionCaught(const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept;

  // Prints and flushes the bare text, with '.' for each NUL character, raw or in modified UTF-8. Logs nothing.
  static void printToConsole(FILE* stream, const RString& text);

  // ourLogFilePath, for threads that do not hold ourLogLock.
  static RString getLogFilePath();

  // Gives every setting below its first value again. The open file stays.
  static void resetSettings();

  static constexpr int DEFAULT_FILE_SIZE_LIMIT = 1 << 20;

  // Guards the file and everything below. It is the last of all locks.
  static RLock& ourLogLock;

  // Settings. Those that name the file take effect once ourLogFileCreated is cleared.
  static inline bool ourQuiet = false;                  // no banner, and no fallback to standard error for a lost file
  static inline bool ourUnitedLog = false;              // numbered files that the processes of a session share
  static inline bool ourWithSystemTime = false;         // each line carries the date and time
  static inline bool ourDebugPS = false;                // the header carries the process listing
  static inline bool ourShouldExitOnException = false;  // fixed at start-up, and read without the lock
  static RString& ourCustomLogDirectory;                // empty: "log" in the settings directory
  static RString& ourSessionNameFromOptions;            // empty: derived from the command line at the first need
  // In bytes; the united log moves on from a longer file, or one whose messages after a longer header exceed it.
  static inline int ourLogFileSizeLimit = DEFAULT_FILE_SIZE_LIMIT;

  // State
  static inline bool ourLogFileCreated = false;  // has been attempted; clear it to move the log to a new file
  static inline bool ourLogToStderr = false;     // the command line asks for no file; decided at the first message
  static RString& ourLogFilePath;                // the current file, or the last one tried
};

// How the log names a place in our sources: line 88 of src/recording/Monitors.cpp is "Monitors:88".
RString formatSourcePosition(const char* file, int line);
