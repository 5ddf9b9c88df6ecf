#include "agent/HeapDumpDetector.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "db/TelemetryHelper.h"
#include "options/OptionValues.h"
#include "platform/AgentSleep.h"
#include "platform/FileUtils.h"
#include "platform/JNIUtils.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr int POLL_PERIOD_MS = 3000;
constexpr int64_t JVM_HEAP_DUMP_FLAGS = 0x1011;
// Beyond this many numbered files left by earlier runs, the detector stops looking for a free number.
constexpr int MOST_NUMBERED_FILES = 1000;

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
  if (env->ExceptionCheck() || array == nullptr) {
    env->ExceptionClear();
    getCommandLineParameters(&arguments);
    return arguments;
  }
  fillStringVectorFromJArray(env, static_cast<jobjectArray>(array), &arguments);
  return arguments;
}

class WatchedFile {
 public:
  explicit WatchedFile(RString path) : myPath(std::move(path)), myInitialSize(getFileSize(myPath)) {}

  const RString& path() const { return myPath; }
  bool existed() const { return myInitialSize != -1; }

  // A directory has no size, and a file that disappears is no dump.
  bool hasChanged() const {
    const int64_t size = getFileSize(myPath);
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
  const RVectorSafe<RString> jvmArguments = readJvmArguments(env);
  RVectorSafe<WatchedFile> places;
  for (const RString& path : findHeapDumpFiles(jvmArguments, r_getcwd(), r_getpid())) {
    const bool existed = places.push(WatchedFile(path)).existed();
    if (std::optional<WatchedFile> next = existed ? findFreeNumber(path) : std::nullopt) places.push(std::move(*next));
  }
  for (;; sleepOnAgentThread(POLL_PERIOD_MS)) {
    for (const WatchedFile& place : places) {
      if (place.hasChanged()) return addSnapshotInfo(place.path(), JVM_HEAP_DUMP_FLAGS);
    }
  }
}
