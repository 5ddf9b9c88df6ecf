#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "support/OtherUser.h"

// A child that this process forks and that waits, without exec, until it is destroyed, so that it keeps what this
// process has attached of shared memory. As another user, if one is given.
class ForkedProcess {
 public:
  explicit ForkedProcess(const std::optional<OtherUser>& user = std::nullopt) {
    int ready[2];
    if (pipe(ready) != 0) throw std::system_error(errno, std::generic_category());
    myPid = fork();
    if (myPid == 0) {
      if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) _exit(1);
      if (write(ready[1], "", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool isReady = myPid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!isReady) throw std::runtime_error("the forked process did not start");
  }
  ~ForkedProcess() {
    kill(myPid, SIGKILL);
    waitpid(myPid, nullptr, 0);
  }
  ForkedProcess(const ForkedProcess&) = delete;
  ForkedProcess& operator=(const ForkedProcess&) = delete;

  pid_t pid() const { return myPid; }

 private:
  pid_t myPid = -1;
};
