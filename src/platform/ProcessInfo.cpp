#include "platform/ProcessInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/NumberTexts.h"
#include "platform/FileUtils.h"
#include "platform/Users.h"

namespace {

// Fields of /proc/<pid>/stat, numbered from 1 as in proc(5).
constexpr int NAME_FIELD = 2;
constexpr int STATE_FIELD = 3;
constexpr int VIRTUAL_BYTES_FIELD = 23;
constexpr int RESIDENT_PAGES_FIELD = 24;

RString getProcPath(int pid, const char* name) {
  return concat("/proc/", pid, '/', name);
}

// The fields of a stat file from the name on; none if it cannot be read.
RVectorSafe<RString> readStatFieldsFromName(const RString& path) {
  RVectorSafe<RString> fieldsFromName;
  const RString stat = readTextFileContentOrEmpty(path);
  // The name is in parentheses, and may hold blanks and parentheses itself.
  const int nameEnd = stat.lastIndexOf(')');
  if (nameEnd >= 0) stat.substring(nameEnd).split(" \n", fieldsFromName);
  return fieldsFromName;
}

// -1 if the file cannot be read, 0 if it has no such field.
int64_t readOwnStatField(int field) {
  const RVectorSafe<RString> fieldsFromName = readStatFieldsFromName("/proc/self/stat");
  if (fieldsFromName.isEmpty()) {
    return -1;
  }
  const int index = field - NAME_FIELD;
  return index < fieldsFromName.size() ? parseLongSafe(fieldsFromName[index]) : 0;
}

int64_t getPageSize() {
  return sysconf(_SC_PAGESIZE);
}

}  // namespace

int r_getpid() {
  static const int pid = getpid();
  return pid;
}

bool processExists(int pid) {
  // Signal 0 only checks. /proc would not do: hidepid hides live processes, and descriptors can run out.
  return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}

bool isOwnThreadAsleepOrGone(int64_t nativeID) {
  const RString path = concat("/proc/self/task/", nativeID, "/stat");
  const RVectorSafe<RString> fieldsFromName = readStatFieldsFromName(path);
  if (fieldsFromName.size() <= STATE_FIELD - NAME_FIELD) {
    struct stat status {};
    return stat(path.c_str(), &status) != 0 && errno == ENOENT;
  }
  // proc(5): S is an interruptible sleep, a wait for a lock or an event; Z and X a thread that has ended.
  const RString& state = fieldsFromName[STATE_FIELD - NAME_FIELD];
  return state == "S" || state == "Z" || state == "X";
}

RString getHostNameImpl() {
  char name[1025] = "";
  return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

const RString& getHostName() {
  static const RString& name = immortal<RString>(getHostNameImpl());
  return name;
}

int64_t getProcessMemoryUsage() {
  return readOwnStatField(VIRTUAL_BYTES_FIELD);
}

int64_t getProcessPhysicalMemoryUsage() {
  const int64_t pages = readOwnStatField(RESIDENT_PAGES_FIELD);
  return pages < 0 ? -1 : pages * getPageSize();
}

int64_t getSystemPhysicalMemorySize() {
  return sysconf(_SC_PHYS_PAGES) * getPageSize();
}

RString getExecutablePath(int pid) {
  return readLink(getProcPath(pid, "exe"));
}

RString getProcessOwnerUnix(int pid) {
  struct stat status {};
  return stat(getProcPath(pid, "status").c_str(), &status) == 0 ? findUser(status.st_uid).name : RString();
}

void getCommandLineParameters(RVectorSafe<RString>* out, int pid) {
  R_ASSERT(notNull(out)->isEmpty());
  const RString commandLine = readTextFileContentOrEmpty(getProcPath(pid, "cmdline"));
  // A process that has rewritten its arguments may leave the last one without its NUL.
  for (std::string_view rest = commandLine.view(); !rest.empty();) {
    const size_t length = std::min(rest.find('\0'), rest.size());
    if (length > 0) {
      out->push(RString(rest.substr(0, length)));
    }
    rest.remove_prefix(std::min(length + 1, rest.size()));
  }
}

void getCommandLineParameters(RVectorSafe<RString>* out) {
  getCommandLineParameters(out, r_getpid());
}

bool is64BitMachine() {
  const std::unique_ptr<FILE, int (*)(FILE*)> output(popen("/usr/bin/getconf LONG_BIT", "r"), &pclose);
  return output && readFile(output.get()).startsWith("64");
}
