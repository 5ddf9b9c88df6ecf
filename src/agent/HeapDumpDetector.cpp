#include "agent/HeapDumpDetector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "db/TelemetryHelper.h"
#include "options/OptionValues.h"
#include "platform/AgentSleep.h"
#include "platform/Clocks.h"
#include "platform/FileUtils.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JniResources.h"
#include "platform/JvmOutOfMemory.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/UptimeProvider.h"

namespace {

constexpr int POLL_PERIOD_MS = 3000;
constexpr int64_t JVM_HEAP_DUMP_FLAGS = 0x1011;
// Beyond this many numbered files left by earlier runs, the detector stops looking for a free number.
constexpr int MOST_NUMBERED_FILES = 1000;
// File times lag the clock: by up to a tick of the kernel, by a second or two where the file system keeps coarse
// times (ext2 with small inodes, FAT), and by what a file server's clock lags. A file of the JVM's user that is that
// much older than the JVM is rare, and its owner's own doing.
constexpr int64_t FILE_TIME_SLACK_MS = 5000;

// The value of the last argument that begins with the prefix, as the JVM lets a later argument win.
std::optional<RString> findLastValue(std::span<const RString> arguments, std::string_view prefix) {
  std::optional<RString> value;
  for (const RString& argument : arguments) {
    if (argument.view().starts_with(prefix)) value = RString(argument.view().substr(prefix.size()));
  }
  return value;
}

// HotSpot's expansion: "%p" is the process id, "%%" is '%', and any other '%' stays.
RString expandProcessId(std::string_view path, int pid) {
  RString expanded;
  for (size_t at = 0; at < path.size(); at++) {
    const char next = at + 1 < path.size() ? path[at + 1] : '\0';
    if (path[at] == '%' && next == 'p') {
      expanded.appendAll(pid);
      at++;
    } else if (path[at] == '%' && next == '%') {
      expanded.appendChar('%');
      at++;
    } else {
      expanded.appendChar(path[at]);
    }
  }
  return expanded;
}

RString makeAbsolute(const RString& path, const RString& workingDirectory) {
  return path.startsWith("/") || workingDirectory.isEmpty() ? path : concat(workingDirectory, '/', path);
}

// The JVM's arguments from every source: JAVA_TOOL_OPTIONS, the launcher's with JDK_JAVA_OPTIONS and argument files,
// option files and _JAVA_OPTIONS, in the order in which it read them. The process's own command line lacks all but
// the launcher's, and stands in only if the JVM cannot tell.
RVectorSafe<RString> readJvmArguments(JNIEnv* env) {
  RVectorSafe<RString> arguments;
  const LocalFrame frame(env);
  jclass type = env->FindClass("jdk/internal/misc/VM");
  jmethodID method =
      type != nullptr ? env->GetStaticMethodID(type, "getRuntimeArguments", "()[Ljava/lang/String;") : nullptr;
  jobject array = method != nullptr ? env->CallStaticObjectMethod(type, method) : nullptr;
  throwIfOutOfMemory(env);
  if (env->ExceptionCheck() || array == nullptr) {
    env->ExceptionClear();
    getCommandLineParameters(&arguments);
    return arguments;
  }
  fillStringVectorFromJArray(env, static_cast<jobjectArray>(array), &arguments);
  return arguments;
}

constexpr const char* FLAG_CLASS = "com/sun/management/internal/Flag";

// Whether the flags can be read. The class that reads them is internal to jdk.management, which a runtime image may
// lack, and its natives are in a library that its module loads elsewhere: that library must be there before the class
// is found, which initializes it, or the class fails for good, for the program as well.
bool prepareFlagReading(JNIEnv* env) {
  const LocalFrame frame(env);
  // A class of the module that is harmless to initialize tells whether the module is there.
  jclass moduleType = env->FindClass("com/sun/management/VMOption$Origin");
  jclass loaderType = moduleType != nullptr ? env->FindClass("jdk/internal/loader/BootLoader") : nullptr;
  jmethodID loadLibrary =
      loaderType != nullptr ? env->GetStaticMethodID(loaderType, "loadLibrary", "(Ljava/lang/String;)V") : nullptr;
  jstring library = loadLibrary != nullptr ? newStringUTF(env, "management_ext") : nullptr;
  if (loadLibrary != nullptr && library == nullptr) throw JvmOutOfMemory(__FILE__, __LINE__);
  if (library != nullptr) env->CallStaticVoidMethod(loaderType, loadLibrary, library);
  throwIfOutOfMemory(env);
  if (env->ExceptionCheck() || library == nullptr) {
    env->ExceptionClear();
    return false;
  }
  return true;
}

// The flag's value as the JVM holds it now, written as the argument that would set it; none if the JVM cannot tell.
// The flags that name the dump are manageable: a program, or jcmd's VM.set_flag, may change them while the JVM runs,
// and -XX:Flags= files set them too.
std::optional<RString> readFlagAsArgument(JNIEnv* env, const char* name) {
  const LocalFrame frame(env);
  jclass type = env->FindClass(FLAG_CLASS);
  jmethodID getFlag = type != nullptr ? env->GetStaticMethodID(type, "getFlag",
                                                               "(Ljava/lang/String;)Lcom/sun/management/internal/Flag;")
                                      : nullptr;
  jmethodID getValue = getFlag != nullptr ? env->GetMethodID(type, "getValue", "()Ljava/lang/Object;") : nullptr;
  jstring flagName = getValue != nullptr ? newStringUTF(env, name) : nullptr;
  if (getValue != nullptr && flagName == nullptr) throw JvmOutOfMemory(__FILE__, __LINE__);
  jobject flag = flagName != nullptr ? env->CallStaticObjectMethod(type, getFlag, flagName) : nullptr;
  jobject value = flag != nullptr && !env->ExceptionCheck() ? env->CallObjectMethod(flag, getValue) : nullptr;
  // A string, a Long or null for a path that was never set.
  jclass objectType = value != nullptr && !env->ExceptionCheck() ? env->FindClass("java/lang/Object") : nullptr;
  jmethodID toString =
      objectType != nullptr ? env->GetMethodID(objectType, "toString", "()Ljava/lang/String;") : nullptr;
  jobject text = toString != nullptr ? env->CallObjectMethod(value, toString) : nullptr;
  throwIfOutOfMemory(env);
  if (env->ExceptionCheck() || flag == nullptr) {
    env->ExceptionClear();
    return std::nullopt;
  }
  return concat("-XX:", name, '=', createRS(env, static_cast<jstring>(text)));
}

// The live values of the flags that name the dump, or none if the JVM cannot give them.
std::optional<RVectorSafe<RString>> readLiveFlags(JNIEnv* env) {
  RVectorSafe<RString> arguments;
  for (const char* name : {"HeapDumpPath", "HeapDumpGzipLevel"}) {
    std::optional<RString> argument = readFlagAsArgument(env, name);
    if (!argument) return std::nullopt;
    arguments.push(std::move(*argument));
  }
  return arguments;
}

// The size of what is at the path, if the JVM may have written it; -1 otherwise. HotSpot creates each dump as a new
// file of its own user, and refuses a name that is taken, a link's included ("File exists"). So anything else at the
// name, such as a link, another user's file or one older than the JVM, was put there by somebody else, who may be
// able to write a directory of dumps that others share. A directory has no size, and a file that disappears is no
// dump.
int64_t sizeOfPossibleDump(const RString& path, int64_t jvmStartMs) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) return -1;
  const int64_t modifiedMs = int64_t{status.st_mtim.tv_sec} * 1000 + status.st_mtim.tv_nsec / NS_PER_MS;
  return modifiedMs >= jvmStartMs ? int64_t{status.st_size} : -1;
}

class WatchedFile {
 public:
  // A file that changed since newerThanMs, the last time that another path was in force, is taken as new.
  explicit WatchedFile(RString path, int64_t newerThanMs = INT64_MAX)
      : myPath(std::move(path)),
        myInitialSize(getFileModificationTimeMs(myPath) >= newerThanMs ? -1 : getFileSize(myPath)) {}

  const RString& path() const { return myPath; }
  bool existed() const { return myInitialSize != -1; }

  bool hasChanged(int64_t jvmStartMs) const {
    const int64_t size = sizeOfPossibleDump(myPath, jvmStartMs);
    return size != -1 && size != myInitialSize;
  }

 private:
  RString myPath;
  int64_t myInitialSize;
};

// The JVM never replaces a file: a dump that finds one fails, and the next one takes the next number.
std::optional<WatchedFile> findFreeNumber(const RString& path) {
  for (int number = 1; number <= MOST_NUMBERED_FILES; number++) {
    WatchedFile file(concat(path, '.', number));
    if (!file.existed()) return file;
  }
  return std::nullopt;
}

// The places where the JVM may write its heap dump, and what was at them when they were first looked at.
class HeapDumpWatch {
 public:
  // Only looks at the JVM's process and clock.
  explicit HeapDumpWatch(JNIEnv* env)
      : myEnv(env),
        // When the library was loaded, which is when the JVM started, unless the agent was attached later.
        myJvmStartMs(getCurrentTimeMs() - ourUptimeProvider.getUptimeMs() - FILE_TIME_SLACK_MS),
        myWorkingDirectory(r_getcwd()),
        myPid(r_getpid()) {}

  // The JVM's dump, once there is one. A look that the JVM has no memory for throws JvmOutOfMemory and leaves the
  // places as they were, for the next look, which takes what changed since this one as new.
  std::optional<RString> look() {
    const int64_t lookMs = getCurrentTimeMs();
    try {
      std::optional<RString> dump = lookAtPlaces();
      myPreviousLookMs = lookMs;
      return dump;
    } catch (const JvmOutOfMemory&) {
      myPreviousLookMs = lookMs;
      throw;
    }
  }

 private:
  std::optional<RString> lookAtPlaces() {
    // The JVM settles the path at its first dump, so the places of the old value are looked at before the new ones.
    if (const WatchedFile* dump = findDump()) return dump->path();
    if (!myStartArguments) myStartArguments = readJvmArguments(myEnv);
    if (!myFlagsReadable) myFlagsReadable = prepareFlagReading(myEnv);
    std::optional<RVectorSafe<RString>> flags = *myFlagsReadable ? readLiveFlags(myEnv) : std::nullopt;
    myFlagsReadable = flags.has_value();
    RVectorSafe<RString> current = findHeapDumpFiles(flags ? *flags : *myStartArguments, myWorkingDirectory, myPid);
    if (current != myPaths) watch(std::move(current));
    if (const WatchedFile* dump = findDump()) return dump->path();
    return std::nullopt;
  }

  const WatchedFile* findDump() const {
    for (const WatchedFile& place : myPlaces) {
      if (place.hasChanged(myJvmStartMs)) return &place;
    }
    return nullptr;
  }

  void watch(RVectorSafe<RString> paths) {
    // A dump may have come between the last look and the change.
    const int64_t newerThanMs = myPreviousLookMs == INT64_MAX ? INT64_MAX : myPreviousLookMs - FILE_TIME_SLACK_MS;
    RVectorSafe<WatchedFile> places;
    for (const RString& path : paths) {
      const bool existed = places.push(WatchedFile(path, newerThanMs)).existed();
      if (std::optional<WatchedFile> next = existed ? findFreeNumber(path) : std::nullopt) {
        places.push(std::move(*next));
      }
    }
    myPlaces = std::move(places);
    myPaths = std::move(paths);
  }

  JNIEnv* const myEnv;
  const int64_t myJvmStartMs;
  const RString myWorkingDirectory;
  const int myPid;
  std::optional<RVectorSafe<RString>> myStartArguments;
  std::optional<bool> myFlagsReadable;
  RVectorSafe<RString> myPaths;
  RVectorSafe<WatchedFile> myPlaces;
  int64_t myPreviousLookMs = INT64_MAX;
};

}  // namespace

RVectorSafe<RString> findHeapDumpFiles(std::span<const RString> jvmArguments, const RString& workingDirectory,
                                       int pid) {
  const RString level = findLastValue(jvmArguments, "-XX:HeapDumpGzipLevel=").value_or("0");
  const RString fileName = concat("java_pid", pid, parseOptionNumber(level).value_or(0) > 0 ? ".hprof.gz" : ".hprof");
  const RString given = findLastValue(jvmArguments, "-XX:HeapDumpPath=").value_or("");

  RVectorSafe<RString> files;
  if (given.isEmpty()) {
    files.push(makeAbsolute(fileName, workingDirectory));
    return files;
  }
  for (const RString& path : {expandProcessId(given.view(), pid), given}) {
    const RString absolute = makeAbsolute(path, workingDirectory);
    if (files.indexOf(absolute) >= 0) continue;
    files.push(concat(absolute, absolute.endsWith("/") ? "" : "/", fileName));
    files.push(absolute);
  }
  return files;
}

void oome_snapshot_detector(JNIEnv* env) {
  HeapDumpWatch watch(env);
  for (;; sleepOnAgentThread(POLL_PERIOD_MS)) {
    std::optional<RString> dump;
    try {
      dump = watch.look();
    } catch (const JvmOutOfMemory& shortage) {
      // As it may well be when the JVM dumps its heap for lack of memory. The next look sees what this one missed.
      logJvmOutOfMemory(shortage, "a look of the heap dump detector");
    }
    if (dump) return addSnapshotInfo(*dump, JVM_HEAP_DUMP_FLAGS);
  }
}
