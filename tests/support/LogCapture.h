#pragma once

#include <string>

#include "foundation/Logger.h"
#include "support/Files.h"

// Sends this process's log to a fresh directory, under the session name "App", for tests that read it.
class LogCapture {
 public:
  LogCapture() { moveLogTo(myDirectory.path().c_str()); }
  ~LogCapture() { moveLogTo(""); }

  const TempDirectory& directory() const { return myDirectory; }

  // The current file, header included; empty before the first message.
  std::string text() const { return Logger::ourLogFileCreated ? contentsOf(Logger::getLogFilePath().c_str()) : ""; }

 private:
  static void moveLogTo(const char* directory) {
    const LockHolder holder(&Logger::ourLogLock);
    Logger::ourCustomLogDirectory = directory;
    Logger::ourSessionNameFromOptions = "App";
    Logger::ourQuiet = true;
    Logger::ourUnitedLog = false;
    Logger::ourWithSystemTime = false;
    Logger::ourDebugPS = false;
    Logger::ourLogFileSizeLimit = 1 << 20;
    Logger::ourLogFileCreated = false;
  }

  TempDirectory myDirectory;
};
