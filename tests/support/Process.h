#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/Files.h"

// Generous, because test machines are shared; only a hang should ever reach it.
inline constexpr std::chrono::seconds DEFAULT_TIME_LIMIT{180};

// Polls until the condition holds; false when the time limit comes first.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = DEFAULT_TIME_LIMIT);

struct Command {
  std::vector<std::string> arguments;                                  // the first is looked up in PATH
  std::map<std::string, std::optional<std::string>> environment = {};  // changes to ours; nullopt removes
  std::filesystem::path directory = {};
};

struct ProcessResult {
  int exitCode = 0;  // 128 + the signal for a process that was killed
  bool timedOut = false;
  std::string out;
  std::string err;
};

// A child process in a process group of its own. The whole group is killed at the end of the scope.
class Process {
 public:
  explicit Process(const Command& command);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return myPid; }
  std::string out() const { return contentsOf(myOutput / "out"); }
  std::string err() const { return contentsOf(myOutput / "err"); }

  void sendLine(const std::string& line) const;

  // False when the process ends, or the time limit passes, without having printed the text on standard output.
  bool waitForOutput(const std::string& text);

  // Closes the child's standard input and waits for its end; kills it at the time limit.
  ProcessResult wait(std::chrono::seconds limit = DEFAULT_TIME_LIMIT);

 private:
  bool hasEnded();
  void closeInput();

  TempDirectory myOutput;
  pid_t myPid = -1;
  int myInput = -1;
  std::optional<int> myExitCode;
};

inline ProcessResult runCommand(const Command& command) {
  return Process(command).wait();
}
