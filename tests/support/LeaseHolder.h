#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/OtherUser.h"

// The owner of a file may hold a write lease on it, and every open by somebody else then waits until they give it up,
// or until the kernel takes it from them: /proc/sys/fs/lease-break-time, 45 s by default. An open with O_NONBLOCK
// fails with EWOULDBLOCK instead. This holds one as the user, in a child that it forks, until it is released.
class LeaseHolder {
 public:
  LeaseHolder(const char* path, const OtherUser& user) {
    int ready[2];
    if (pipe(ready) != 0) return;
    myPid = fork();
    if (myPid == 0) {
      signal(SIGIO, SIG_IGN);  // the kernel's call to give the lease up
      if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(1);
      const int file = open(path, O_RDONLY);
      if (file < 0 || fcntl(file, F_SETLEASE, F_WRLCK) != 0 || write(ready[1], "", 1) != 1) _exit(1);
      for (;;) {
        usleep(10'000);
        fcntl(file, F_SETLEASE, F_WRLCK);  // again, once every reader has let go
      }
    }
    close(ready[1]);
    char byte = 0;
    myIsHolding = myPid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~LeaseHolder() { release(); }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool isHolding() const { return myIsHolding; }

  void release() {
    if (myPid <= 0) return;
    kill(myPid, SIGKILL);
    waitpid(myPid, nullptr, 0);
    myPid = -1;
  }

 private:
  pid_t myPid = -1;
  bool myIsHolding = false;
};
