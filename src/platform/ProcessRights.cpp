#include "platform/ProcessRights.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <limits>
#include <mutex>

#include "foundation/Failure.h"
#include "foundation/Immortal.h"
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

// What the child tells before the bytes of the file: an errno, or 0 and how many bytes follow.
struct Answer {
  int error = EPERM;
  int size = 0;
};

// Reads all of the file, up to `most` bytes, into memory that the child maps: 0, or an errno. System calls only.
int readUpTo(int fd, int most, Answer* answer, unsigned char** bytes) {
  const size_t room = static_cast<size_t>(most) + 1;  // one more, to learn that the file has more
  void* memory = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return ENOMEM;
  *bytes = static_cast<unsigned char*>(memory);
  for (;;) {
    const ssize_t count = TEMP_FAILURE_RETRY(read(fd, *bytes + answer->size, room - answer->size));
    if (count < 0) return errno;
    if (count == 0) return 0;
    answer->size += static_cast<int>(count);
    if (answer->size > most) return EFBIG;
  }
}

// False where the other end has gone. System calls only.
bool sendFully(int socket, const void* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t count =
        TEMP_FAILURE_RETRY(send(socket, static_cast<const char*>(data) + done, size - done, MSG_NOSIGNAL));
    if (count <= 0) return false;
    done += count;
  }
  return true;
}

// Whether all `size` bytes have come by `deadline`.
bool receiveBy(int socket, void* data, size_t size, int64_t deadlineNs) {
  for (size_t done = 0; done < size;) {
    const int64_t leftNs = deadlineNs - getTimeNs();
    pollfd wanted{socket, POLLIN, 0};
    const int ready = leftNs <= 0 ? 0 : poll(&wanted, 1, static_cast<int>(leftNs / 1'000'000) + 1);
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const ssize_t count = TEMP_FAILURE_RETRY(recv(socket, static_cast<char*>(data) + done, size - done, 0));
    if (count <= 0) return false;
    done += count;
  }
  return true;
}

// The descriptors that the child keeps, each -1 or once, in rising order; and the first above the soft limit on them,
// where no descriptor is left open when close_range is missing.
struct KeptDescriptors {
  std::array<int, 3> kept;
  int limit;
};

// Where the soft limit is infinite: Linux opens no descriptor above its fs.nr_open, at most this.
constexpr int MOST_DESCRIPTORS = 1 << 20;

KeptDescriptors keeping(int socket, int root, int directory) {
  KeptDescriptors descriptors{{socket, root, directory}, MOST_DESCRIPTORS};
  std::ranges::sort(descriptors.kept);
  if (rlimit limit{}; getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < RLIM_INFINITY) {
    descriptors.limit = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int>::max()));
  }
  return descriptors;
}

// Closes [first, last]: with close_range, or, on a kernel older than 5.9, one by one below the limit. System calls
// only.
void closeRange(unsigned int first, unsigned int last, int limit) {
  if (first > last || close_range(first, last, 0) == 0) return;
  for (unsigned int fd = first; fd <= last && fd < static_cast<unsigned int>(limit); fd++) close(static_cast<int>(fd));
}

// Closes every descriptor but those kept. Those of this process's pipes, sockets and files are the child's as well
// after fork, and for as long as a file system holds the child, a reader of the pipe would wait for its end, and a
// port would stay taken. System calls only.
void closeAllBut(const KeptDescriptors& descriptors) {
  unsigned int first = 0;
  for (const int fd : descriptors.kept) {
    if (fd < 0 || static_cast<unsigned int>(fd) < first) continue;
    if (static_cast<unsigned int>(fd) > first) closeRange(first, fd - 1, descriptors.limit);
    first = fd + 1;
  }
  closeRange(first, ~0U, descriptors.limit);
}

// Takes `root` as this process's root: every name looked up from now on resolves under it, in the mount namespace that
// it belongs to. `descriptors` is left open on /proc/self/fd, which the new root may not show.
bool enterRoot(int root, int* descriptors) {
  *descriptors = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return *descriptors >= 0 && fchdir(root) == 0 && chroot(".") == 0;
}

// Takes the rights as this process's own, for good.
bool actAs(const ProcessRights& rights) {
  return setgroups(rights.groups.size(), rights.groups.data()) == 0 &&
         setresgid(rights.group, rights.group, rights.group) == 0 &&
         setresuid(rights.user, rights.user, rights.user) == 0;
}

// In the child, between fork and exit, where another thread of the parent may have held any lock: system calls only.
// It takes the rights unless `isActing` is false, and leaves this process's working directory too, which it needs no
// more than the descriptors, and which it would keep busy for as long as a file system holds it.
[[noreturn]] void answerInChild(int socket, const KeptDescriptors& kept, const ProcessRights& rights, bool isActing,
                                int root, int directory, const RString& name, int most) {
  closeAllBut(kept);
  Answer answer;
  unsigned char* bytes = nullptr;
  int descriptors = -1;
  if ((root < 0 ? chdir("/") == 0 : enterRoot(root, &descriptors)) && (!isActing || actAs(rights))) {
    const int fd = openRegularFileForReading(directory, name, 0, descriptors);
    answer.error = fd < 0 ? errno : readUpTo(fd, most, &answer, &bytes);
  }
  if (answer.error != 0) answer.size = 0;
  if (sendFully(socket, &answer, sizeof answer)) sendFully(socket, bytes, answer.size);
  _exit(0);
}

// The children that act as one owner at once. A file system in user space whose server has read a request and does
// not answer it holds whoever waits for the answer in the kernel, SIGKILL or not, for as long as the server lives: a
// child killed then stays unreaped, and a later call reaps it once it has ended. While all of an owner's places are
// taken, no further child acts as them, so that their file system holds at most these of their processes; and since
// each owner has places of their own, what it holds up costs their lookups alone. Each child takes a process id of the
// machine and memory, a copy of this process's that grows apart from it as this one writes, and one local user may
// act as many owners, such as the subordinate ids of a user namespace of theirs: there are places for a few owners in
// all.

bool isReaped(pid_t child) {
  return TEMP_FAILURE_RETRY(waitpid(child, nullptr, WNOHANG)) != 0;
}

class Children {
 public:
  // Reaps the children left before; takes a place for a child that acts as the owner, where one is free: 0, or EAGAIN
  // where all of the owner's are taken, EUSERS where all are.
  int take(uid_t owner) {
    const std::lock_guard holder(myLock);
    myChildren.removeIf([](const Child& child) { return child.pid != 0 && isReaped(child.pid); });
    const auto isOwners = [&](const Child& child) { return child.owner == owner; };
    if (std::ranges::count_if(myChildren, isOwners) >= MOST_CHILDREN_PER_OWNER) return EAGAIN;
    if (myChildren.size() >= MOST_CHILDREN) return EUSERS;
    myChildren.push({owner, 0});
    return 0;
  }

  // Settles a place that take gave: a child of 0 gives it back, another keeps it until a later take reaps it.
  void settle(uid_t owner, pid_t child) {
    const std::lock_guard holder(myLock);
    const int i = myChildren.indexOf({owner, 0});
    if (child == 0) {
      myChildren.removeAt(i);
    } else {
      myChildren[i].pid = child;
    }
  }

 private:
  struct Child {
    uid_t owner;
    pid_t pid;  // 0 while the child is started or answers
    bool operator==(const Child&) const = default;
  };

  std::mutex myLock;
  RVector<Child> myChildren;
};

Children& ourChildren = immortal<Children>();

// A place for one child that acts as the owner, which goes back at the end of the scope unless the child keeps it.
class ChildPlace {
 public:
  explicit ChildPlace(uid_t owner) : myOwner(owner), myRefusal(ourChildren.take(owner)), myIsTaken(myRefusal == 0) {}
  ~ChildPlace() {
    if (myIsTaken) ourChildren.settle(myOwner, 0);
  }
  ChildPlace(const ChildPlace&) = delete;
  ChildPlace& operator=(const ChildPlace&) = delete;

  bool isTaken() const { return myIsTaken; }
  // Why it could not be taken: EAGAIN or EUSERS, as Children::take says.
  int refusal() const { return myRefusal; }

  // The child was killed and has not ended: it waits in the kernel, and keeps the place till it has been reaped.
  void leave(pid_t child) {
    ourChildren.settle(myOwner, child);
    myIsTaken = false;
  }

 private:
  uid_t myOwner;
  int myRefusal;
  bool myIsTaken;
};

// Whether the child has ended by `deadline`, and has been reaped.
bool reapBy(pid_t child, int64_t deadlineNs) {
  while (!isReaped(child)) {
    if (getTimeNs() > deadlineNs) return false;
    usleep(1000);
  }
  return true;
}

// Reaps the child once it has ended, which it does at once after its answer, unless its user has stopped it: it is
// killed then, and reaped unless it waits in the kernel, when it is left in its place.
void endChild(pid_t child, int64_t deadlineNs, ChildPlace* place) {
  if (reapBy(child, deadlineNs)) return;
  kill(child, SIGKILL);
  constexpr int64_t MOST_REAPING_NS = 100'000'000;
  if (!reapBy(child, getTimeNs() + MOST_REAPING_NS)) place->leave(child);
}

// fork, with the child's signals blocked from its start to its end. The child has the handlers of this process, the
// JVM's among them, and once it acts as the owner, the owner may signal it: a SIGSEGV of theirs would have the JVM's
// handler write a report of this process, its memory and environment, as them, where they may read it. Nothing that
// a signal could ask of the child is needed; SIGKILL and SIGSTOP reach it all the same.
pid_t forkWithSignalsBlocked() {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t child = fork();
  if (child != 0) pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return child;
}

// A child process, not a thread of this one: a change of credentials on any thread has the kernel clear the dumpable
// flag of the memory that all of them share: this process would then leave no core, and its user could no longer
// examine it. A child also where this process's own rights are enough, and it keeps them: a file system may hold
// any reader for as long as its server lives, and this process could neither leave a thread of its own behind so, nor
// end before it has returned. The child reads the file too, since the reads of a file system in user space wait for
// its server as much as the open does.
bool readInChild(const ProcessRights& rights, bool isActing, int root, int directory, const RString& name, int most,
                 int64_t deadlineNs, RVector<unsigned char>* out) {
  if (getTimeNs() >= deadlineNs) {
    errno = ETIMEDOUT;
    return false;
  }
  ChildPlace place(rights.user);
  int sockets[2];
  if (!place.isTaken() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    errno = place.isTaken() ? EPERM : place.refusal();
    return false;
  }
  FileDescriptor ours(sockets[0]);
  FileDescriptor theirs(sockets[1]);
  const KeptDescriptors kept = keeping(theirs.get(), root, directory);
  const pid_t child = forkWithSignalsBlocked();
  if (child == 0) answerInChild(theirs.get(), kept, rights, isActing, root, directory, name, most);
  theirs.close();  // so that a child that ends without a word ends the wait for it
  if (child < 0) {
    errno = EAGAIN;
    return false;
  }
  Answer answer;
  bool isAnswered =
      receiveBy(ours.get(), &answer, sizeof answer, deadlineNs) && answer.size >= 0 && answer.size <= most;
  if (isAnswered && answer.error == 0) {
    out->resize(answer.size);
    isAnswered = receiveBy(ours.get(), out->data(), answer.size, deadlineNs);
  }
  // A child that ended without a word has told nothing.
  const bool isEnded = !isAnswered && getTimeNs() < deadlineNs;
  endChild(child, deadlineNs, &place);
  if (!isAnswered || answer.error != 0) out->clear();
  errno = !isAnswered ? (isEnded ? EPERM : ETIMEDOUT) : answer.error;
  return isAnswered && answer.error == 0;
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

bool readRegularFileWith(const ProcessRights& rights, int root, int directory, const RString& name, int most,
                         int64_t deadlineNs, RVector<unsigned char>* out) {
  notNull(out)->clear();
  const std::optional<ProcessRights> ours = readProcessRights(r_getpid());
  const bool isOwnOpen = root < 0 && ours && holdsNoMoreThan(*ours, rights);
  return readInChild(rights, !isOwnOpen, root, directory, name, most, deadlineNs, out);
}
