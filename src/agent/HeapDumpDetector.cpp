#include "agent/HeapDumpDetector.h"

#include <cstdint>
#include <utility>

#include "db/TelemetryHelper.h"
#include "options/Options.h"
#include "platform/AgentSleep.h"
#include "platform/FileUtils.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr int POLL_PERIOD_MS = 3000;
constexpr int64_t JVM_HEAP_DUMP_FLAGS = 0x1011;

class WatchedFile {
 public:
  explicit WatchedFile(RString path) : myPath(std::move(path)), myInitialSize(getFileSize(myPath)) {}

  const RString& path() const { return myPath; }

  // A directory has no size, and a file that disappears is no dump.
  bool hasChanged() const {
    const int64_t size = getFileSize(myPath);
    return size != -1 && size != myInitialSize;
  }

 private:
  RString myPath;
  int64_t myInitialSize;
};

}  // namespace

void oome_snapshot_detector() {
  const RString path = ourOptions.getHeapDumpPath();
  if (path.isEmpty()) return;

  // The JVM takes the path for a directory if there is one at the time of the dump, and for the file otherwise.
  const WatchedFile places[] = {WatchedFile(concat(path, "/java_pid", r_getpid(), ".hprof")), WatchedFile(path)};
  for (;; sleepOnAgentThread(POLL_PERIOD_MS)) {
    for (const WatchedFile& place : places) {
      if (place.hasChanged()) return addSnapshotInfo(place.path(), JVM_HEAP_DUMP_FLAGS);
    }
  }
}
