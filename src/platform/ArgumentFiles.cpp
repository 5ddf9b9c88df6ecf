#include "platform/ArgumentFiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "foundation/Failure.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "platform/Clocks.h"
#include "platform/FileDescriptor.h"
#include "platform/FileUtils.h"

namespace {

// Whatever the launcher made of a longer one, a file named by a process that the analysing side looks at may be any
// file at all, of any size.
constexpr int MOST_ARGUMENT_FILE_BYTES = 1 << 20;

bool isWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char escaped(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'f':
      return '\f';
    default:
      return c;
  }
}

// Walks the text once. A parameter may be empty only if it was quoted: "" is a parameter.
class Splitter {
 public:
  explicit Splitter(std::string_view text) : myText(text) {}

  RVectorSafe<RString> split() {
    while (myPosition < myText.size()) {
      const char c = myText[myPosition++];
      if (myQuote != '\0') {
        readQuoted(c);
      } else if (isWhiteSpace(c)) {
        endParameter();
      } else if (c == '#' && !myHasParameter) {
        skipToLineEnd();
      } else if (c == '"' || c == '\'') {
        myQuote = c;
        myHasParameter = true;
      } else {
        myParameter.appendChar(c);
        myHasParameter = true;
      }
    }
    endParameter();
    return std::move(myParameters);
  }

 private:
  void readQuoted(char c) {
    if (c == myQuote) {
      myQuote = '\0';
    } else if (c == '\n' || c == '\r') {
      myQuote = '\0';
      endParameter();
    } else if (c != '\\' || myPosition == myText.size()) {
      myParameter.appendChar(c);
    } else if (const char next = myText[myPosition++]; next == '\n' || next == '\r') {
      if (next == '\r' && myPosition < myText.size() && myText[myPosition] == '\n') myPosition++;
      while (myPosition < myText.size() && (myText[myPosition] == ' ' || myText[myPosition] == '\t')) myPosition++;
    } else {
      myParameter.appendChar(escaped(next));
    }
  }

  void skipToLineEnd() {
    while (myPosition < myText.size() && myText[myPosition] != '\n' && myText[myPosition] != '\r') myPosition++;
  }

  void endParameter() {
    if (myHasParameter) myParameters.push(std::exchange(myParameter, RString()));
    myHasParameter = false;
  }

  std::string_view myText;
  size_t myPosition = 0;
  char myQuote = '\0';
  bool myHasParameter = false;
  RString myParameter;
  RVectorSafe<RString> myParameters;
};

// Charges the budget one file; false, with nothing charged, once it has none left.
bool takeFile(ArgumentFileBudget* budget) {
  if (notNull(budget)->filesLeft <= 0 || budget->bytesLeft <= 0) return false;
  budget->filesLeft--;
  return true;
}

// The parameters in the bytes that readFileUpTo has read, or not, for at most what the budget has left; none in a file
// too long, and nullopt where it could not be read.
std::optional<RVectorSafe<RString>> parametersIn(bool isWhole, const RVector<unsigned char>& bytes,
                                                 ArgumentFileBudget* budget) {
  // A file too long for what was left has cost all of it, having been read that far.
  budget->bytesLeft = isWhole ? budget->bytesLeft - bytes.size() : 0;
  if (!isWhole) return errno == EFBIG ? std::optional(RVectorSafe<RString>()) : std::nullopt;
  return splitArgumentFile({reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size())});
}

int mostBytesOf(const ArgumentFileBudget* budget) {
  return std::min(MOST_ARGUMENT_FILE_BYTES, budget->bytesLeft);
}

// Whether the directory is this process's own root, on the same mount: a process in another mount namespace, or with
// a root of its own, sees other files at the same names.
bool isOwnRoot(const FileDescriptor& root) {
  constexpr unsigned int WANTED = STATX_INO | STATX_MNT_ID;
  struct statx theirs {};
  struct statx ours {};
  return root.isOpen() && statx(root.get(), "", AT_EMPTY_PATH, WANTED, &theirs) == 0 &&
         statx(AT_FDCWD, "/", 0, WANTED, &ours) == 0 && (theirs.stx_mask & ours.stx_mask & WANTED) == WANTED &&
         theirs.stx_mnt_id == ours.stx_mnt_id && theirs.stx_ino == ours.stx_ino &&
         theirs.stx_dev_major == ours.stx_dev_major && theirs.stx_dev_minor == ours.stx_dev_minor;
}

// What reading the argument files of one command line may take in all.
constexpr int64_t MOST_READING_NS = 2 * NS_PER_SECOND;

// The owners and reasons (errno values) that the log has told of.
struct GivingUp {
  struct Told {
    uid_t owner;
    int reason;
    bool operator==(const Told&) const = default;
  };
  std::mutex lock;
  RVector<Told> told;
};

GivingUp& ourGivingUp = immortal<GivingUp>();

// Says in the log why names of the owner's processes are unknown, where the reason says nothing of their files: a
// program that looks at processes again and again would give up again and again. Where all children are taken, which
// may be the doing of any number of users, it says so once in all.
void reportGivingUp(uid_t owner, int reason, int pid) {
  {
    const GivingUp::Told told{reason == EUSERS ? static_cast<uid_t>(-1) : owner, reason};
    const std::lock_guard holder(ourGivingUp.lock);
    if (ourGivingUp.told.contains(told)) return;
    ourGivingUp.told.push(told);
  }
  if (reason == EUSERS) {
    Logger::message(concat("warning: session names of processes are unknown while ", MOST_CHILDREN,
                           " children that read argument files as their owners wait, such as for file systems that do "
                           "not answer (process ",
                           pid, " of uid ", static_cast<int64_t>(owner), "); this is said once"));
    return;
  }
  const RString why =
      reason == ETIMEDOUT
          ? concat("where reading their argument files takes more than ", MOST_READING_NS / NS_PER_SECOND,
                   " s in all (a file system that does not answer, or a child that they stop)")
          : concat("while no child can read their argument files as them: ", MOST_CHILDREN_PER_OWNER,
                   " do so, or wait in the kernel for a file system that does not answer, or the system starts no "
                   "process now");
  Logger::message(concat("warning: session names of the processes of uid ", static_cast<int64_t>(owner),
                         " are unknown ", why, " (process ", pid, "); this is said once"));
}

}  // namespace

RVectorSafe<RString> splitArgumentFile(std::string_view text) {
  return Splitter(text).split();
}

RVectorSafe<RString> readArgumentFile(const RString& path, const RString& workingDirectory,
                                      ArgumentFileBudget* budget) {
  if (!takeFile(budget)) return {};
  const RString fullPath =
      path.startsWith("/") || workingDirectory.isEmpty() ? path : concat(withTrailingSlash(workingDirectory), path);
  const FileDescriptor file(openRegularFileForReading(AT_FDCWD, fullPath));
  if (!file.isOpen()) return {};
  RVector<unsigned char> bytes;
  const bool isWhole = readFileUpTo(file.get(), mostBytesOf(budget), &bytes);
  return parametersIn(isWhole, bytes, budget).value_or(RVectorSafe<RString>());
}

ProcessArgumentFiles::ProcessArgumentFiles(int pid)
    : myPid(pid),
      myDeadlineNs(getTimeNs() + MOST_READING_NS),
      myOwnerRights(readProcessRights(pid)),
      myRoot(open(concat("/proc/", pid, "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      myIsRootOurs(isOwnRoot(myRoot)),
      myWorkingDirectory(open(concat("/proc/", pid, "/cwd").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

std::optional<RVectorSafe<RString>> ProcessArgumentFiles::read(const RString& path, ArgumentFileBudget* budget) const {
  if (!takeFile(budget)) return RVectorSafe<RString>();
  const bool isRelative = !path.startsWith("/");
  if (!myOwnerRights || !myRoot.isOpen() || (isRelative && !myWorkingDirectory.isOpen())) return std::nullopt;
  RVector<unsigned char> bytes;
  const bool isWhole = readRegularFileWith(*myOwnerRights, myIsRootOurs ? -1 : myRoot.get(), myWorkingDirectory.get(),
                                           path, mostBytesOf(budget), myDeadlineNs, &bytes);
  if (!isWhole && (errno == ETIMEDOUT || errno == EAGAIN || errno == EUSERS)) {
    reportGivingUp(myOwnerRights->user, errno, myPid);
    return std::nullopt;
  }
  return parametersIn(isWhole, bytes, budget);
}
