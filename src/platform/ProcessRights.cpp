#include "platform/ProcessRights.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/Clocks.h"
#include "platform/FileDescriptor.h"
#include "platform/FileUtils.h"
#include "platform/ProcessInfo.h"

namespace {

// The numbers of the line of /proc/<pid>/status that begins with `name`, such as "Uid:".
std::optional<RVector<long long>> numbersOf(const RVector<RString>& lines, const char* name) {
  for (const RString& line : lines) {
    RVector<RString> words;
    line.split(" \t", words);
    if (words.isEmpty() || words[0] != name) continue;
    RVector<long long> numbers;
    for (int i = 1; i < words.size(); i++) {
      bool error = false;
      numbers.push(RString::parseLongExt(words[i].c_str(), &error));
      if (error) return std::nullopt;
    }
    return numbers;
  }
  return std::nullopt;
}

// Whatever a process with `ours` may open, one with `theirs` may open too. Root, uid 0 in this user namespace, may open
// every file that another user there may open.
bool holdsNoMoreThan(const ProcessRights& ours, const ProcessRights& theirs) {
  const auto isTheirs = [&](gid_t group) { return group == theirs.group || theirs.groups.contains(group); };
  return theirs.user == 0 ||
         (ours.user == theirs.user && isTheirs(ours.group) && std::ranges::all_of(ours.groups, isTheirs));
}

// The child's answer: an errno, and with 0 the descriptor.
void sendAnswer(int socket, int error, int fd) {
  iovec data{&error, sizeof error};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fd)] = {};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof fd);
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  TEMP_FAILURE_RETRY(sendmsg(socket, &message, MSG_NOSIGNAL));
}

int receiveAnswer(int socket) {
  int error = 0;
  iovec data{&error, sizeof error};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t count = TEMP_FAILURE_RETRY(recvmsg(socket, &message, MSG_CMSG_CLOEXEC));
  FileDescriptor file;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); count > 0 && header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    file = FileDescriptor(fd);
  }
  if (count != sizeof error || error != 0 || !file.isOpen()) {
    // A child that ended without a word has told nothing.
    errno = count == sizeof error && error != 0 ? error : EPERM;
    return -1;
  }
  return file.release();
}

// Takes `root` as this process's root: every name looked up from now on resolves under it, in the mount namespace that
// it belongs to. The descriptors answers /proc/self/fd, which the new root may not hold.
bool enterRoot(int root, int* descriptors) {
  *descriptors = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return *descriptors >= 0 && fchdir(root) == 0 && chroot(".") == 0;
}

// In the child, between fork and exit, where another thread of the parent may have held any lock: system calls only.
[[noreturn]] void answerInChild(int socket, const ProcessRights& rights, int root, int directory, const RString& name) {
  int fd = -1;
  int error = EPERM;
  int descriptors = -1;
  if ((root < 0 || enterRoot(root, &descriptors)) && setgroups(rights.groups.size(), rights.groups.data()) == 0 &&
      setresgid(rights.group, rights.group, rights.group) == 0 &&
      setresuid(rights.user, rights.user, rights.user) == 0) {
    fd = openRegularFileForReading(directory, name, 0, descriptors);
    error = fd < 0 ? errno : 0;
  }
  sendAnswer(socket, error, fd);
  _exit(0);
}

// How long a child may take to answer: a file system may never answer an open (one in user space whose server does
// not), and a child that acts as another user may be stopped by them.
constexpr int64_t MOST_ANSWER_NS = 2'000'000'000;

// Children that were killed and had not ended yet, since they wait in the kernel for a file system to answer; a later
// call reaps them. While all places are taken, no further child is started, so that a file system that never answers
// holds at most these.
constexpr int MOST_UNREAPED_CHILDREN = 8;
std::atomic<pid_t> ourUnreapedChildren[MOST_UNREAPED_CHILDREN];

bool isReaped(pid_t child) {
  return TEMP_FAILURE_RETRY(waitpid(child, nullptr, WNOHANG)) != 0;
}

void leaveUnreaped(pid_t child) {
  for (std::atomic<pid_t>& place : ourUnreapedChildren) {
    if (pid_t none = 0; place.compare_exchange_strong(none, child)) return;
  }
}

// False while all places are taken, as they still are.
bool reapLeftChildren() {
  bool isPlaceFree = false;
  for (std::atomic<pid_t>& place : ourUnreapedChildren) {
    const pid_t child = place.exchange(0);
    if (child == 0 || isReaped(child)) {
      isPlaceFree = true;
    } else if (pid_t none = 0; !place.compare_exchange_strong(none, child)) {
      leaveUnreaped(child);
    }
  }
  return isPlaceFree;
}

// Whether the child has ended by `deadline`, and has been reaped.
bool reapBy(pid_t child, int64_t deadlineNs) {
  while (!isReaped(child)) {
    if (getTimeNs() > deadlineNs) return false;
    usleep(1000);
  }
  return true;
}

// Reaps the child once it has ended, which it does at once after its answer, unless its user has stopped it: it is
// killed then, and reaped unless it waits in the kernel.
void endChild(pid_t child, int64_t deadlineNs) {
  if (reapBy(child, deadlineNs)) return;
  kill(child, SIGKILL);
  constexpr int64_t MOST_REAPING_NS = 100'000'000;
  if (!reapBy(child, getTimeNs() + MOST_REAPING_NS)) leaveUnreaped(child);
}

// Whether the socket has something to read within the time left until `deadline`.
bool awaitAnswer(int socket, int64_t deadlineNs) {
  for (;;) {
    const int64_t leftNs = deadlineNs - getTimeNs();
    if (leftNs <= 0) return false;
    pollfd wanted{socket, POLLIN, 0};
    const int ready = poll(&wanted, 1, static_cast<int>(leftNs / 1'000'000) + 1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A child process, not a thread of this one: a change of credentials on any thread has the kernel clear the dumpable
// flag of the memory that all of them share: this process would then leave no core, and its user could no longer
// examine it.
int openInChild(const ProcessRights& rights, int root, int directory, const RString& name) {
  int sockets[2];
  if (!reapLeftChildren() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    errno = EPERM;
    return -1;
  }
  FileDescriptor ours(sockets[0]);
  FileDescriptor theirs(sockets[1]);
  const pid_t child = fork();
  if (child == 0) answerInChild(theirs.get(), rights, root, directory, name);
  theirs.close();  // so that a child that ends without a word ends the wait for it
  if (child < 0) {
    errno = EPERM;
    return -1;
  }
  const int64_t deadlineNs = getTimeNs() + MOST_ANSWER_NS;
  if (!awaitAnswer(ours.get(), deadlineNs)) {
    endChild(child, deadlineNs);
    errno = ETIMEDOUT;
    return -1;
  }
  const int fd = receiveAnswer(ours.get());  // which is there, or the child has ended
  const int savedErrno = errno;
  endChild(child, deadlineNs);
  errno = savedErrno;
  return fd;
}

}  // namespace

std::optional<ProcessRights> readProcessRights(int pid) {
  const std::optional<RString> status = readTextFile(concat("/proc/", pid, "/status"));
  if (!status) return std::nullopt;
  RVector<RString> lines;
  status->split("\n", lines);
  const std::optional<RVector<long long>> users = numbersOf(lines, "Uid:");
  const std::optional<RVector<long long>> groups = numbersOf(lines, "Gid:");
  const std::optional<RVector<long long>> supplementary = numbersOf(lines, "Groups:");
  constexpr int FILE_SYSTEM = 3;  // after the real, the effective and the saved id
  if (!users || !groups || !supplementary || users->size() <= FILE_SYSTEM || groups->size() <= FILE_SYSTEM) {
    return std::nullopt;
  }
  ProcessRights rights{static_cast<uid_t>((*users)[FILE_SYSTEM]), static_cast<gid_t>((*groups)[FILE_SYSTEM]), {}};
  for (const long long group : *supplementary) rights.groups.push(static_cast<gid_t>(group));
  return rights;
}

int openRegularFileForReadingWith(const ProcessRights& rights, int root, int directory, const RString& name) {
  const std::optional<ProcessRights> ours = readProcessRights(r_getpid());
  if (root < 0 && ours && holdsNoMoreThan(*ours, rights)) return openRegularFileForReading(directory, name);
  return openInChild(rights, root, directory, name);
}
