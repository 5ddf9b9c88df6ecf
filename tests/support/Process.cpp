/*
 * Starts a child with its input on a socket and its output in files, then follows it by polling.
 * Files cannot fill up and block the child as an unread pipe would, and they can be read again at
 * any time. wait() and waitForOutput() learn of the end through hasEnded(), which reaps the child
 * once and keeps its exit code.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace {

constexpr int CANNOT_EXECUTE = 127;
constexpr int KILLED_BY_SIGNAL = 128;

void redirect(int descriptor, const std::filesystem::path& file) {
  // dup2 does not copy the close-on-exec flag, so the standard descriptor survives execvp while
  // the one from open does not.
  dup2(open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600), descriptor);
}

[[noreturn]] void execute(const Command& command) {
  // Set before execvp, so a PATH among the changes decides where the program is found.
  for (const auto& [name, value] : command.environment) {
    value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  std::vector<char*> arguments;
  for (const std::string& argument : command.arguments) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  if (command.directory.empty() || chdir(command.directory.c_str()) == 0) execvp(arguments[0], arguments.data());
  perror(arguments[0]);
  // Reached when chdir or execvp fails; the message is then in the "err" file. _exit skips the
  // exit handlers and stream buffers inherited from the test process.
  _exit(CANNOT_EXECUTE);
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it is evaluated at least once even with a limit
  // of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Process::Process(const Command& command) {
  // A socket, not a pipe, so that writing to a child that has ended raises no signal.
  int input[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) throw std::runtime_error("socketpair failed");
  myPid = fork();
  if (myPid < 0) throw std::runtime_error("fork failed");
  if (myPid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Both socket ends are close-on-exec, so the program keeps only this copy of its own end and
    // sees end of file once the parent closes the other.
    dup2(input[0], STDIN_FILENO);
    redirect(STDOUT_FILENO, myOutput / "out");
    redirect(STDERR_FILENO, myOutput / "err");
    execute(command);
  }
  // Done on both sides of the fork: whichever runs first, the group exists before kill(-myPid) can
  // be called.
  setpgid(myPid, myPid);
  close(input[0]);
  myInput = input[1];
}

Process::~Process() {
  closeInput();
  // The negative number addresses the group, which may hold descendants even after the child
  // itself has ended.
  kill(-myPid, SIGKILL);
  if (!myExitCode) waitpid(myPid, nullptr, 0);
}

void Process::sendLine(const std::string& line) const {
  send(myInput, (line + '\n').data(), line.size() + 1, MSG_NOSIGNAL);
}

bool Process::waitForOutput(const std::string& text) {
  const auto printed = [&] { return out().find(text) != std::string::npos; };
  eventually([&] { return printed() || hasEnded(); });
  // Looks once more, because the text may have been written between the last look and the end of
  // the process.
  return printed();
}

ProcessResult Process::wait(std::chrono::seconds limit) {
  closeInput();
  const bool ended = eventually([&] { return hasEnded(); }, limit);
  if (!ended) {
    kill(-myPid, SIGKILL);
    // Reaps the killed child, so a timeout normally yields 128 + 9 = 137; -1 remains only if no
    // status was collected.
    eventually([&] { return hasEnded(); });
  }
  return {.exitCode = myExitCode.value_or(-1), .timedOut = !ended, .out = out(), .err = err()};
}

bool Process::hasEnded() {
  int status = 0;
  // A reaped child cannot be waited for again, so a known exit code skips the call.
  if (!myExitCode && waitpid(myPid, &status, WNOHANG) == myPid) {
    myExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : KILLED_BY_SIGNAL + WTERMSIG(status);
  }
  return myExitCode.has_value();
}

void Process::closeInput() {
  if (myInput >= 0) close(myInput);
  myInput = -1;
}
