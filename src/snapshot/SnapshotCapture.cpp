#include "snapshot/SnapshotCapture.h"

#include <sys/stat.h>

#include "options/Options.h"
#include "platform/FileUtils.h"
#include "platform/JNIUtils.h"
#include "recording/InstanceCounting.h"
#include "snapshot/SnapshotFile.h"
#include "snapshot/SnapshotFormat.h"
#include "snapshot/SuspendedThreads.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/Tracing.h"

namespace {

bool countsInstances(int64_t flags) {
  return (flags & SNAPSHOT_WITH_HEAP) != 0 ||
         !ourOptions.isInternalOption("_no_instance_count_on_perf_snapshot_capture");
}

void deleteBrokenFile(const RString& path) {
  // The user may have named a device, or a link to one.
  struct stat status = {};
  if (ourOptions.isInternalOption("_keep_broken") || lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return;
  }
  const bool deleted = r_deleteFile(path);
  Logger::message(concat("deleting broken snapshot file ", path, " - ", deleted ? "OK" : "failed"));
}

RString writeWithThreadsStopped(const LockHolder& lock, JNIEnv* env, FileDescriptor file, const RString& path,
                                int progressSocket, int64_t flags, const InstanceCounting& counting) {
  const SuspendedThreads suspended(lock, env);
  const ClosedTracedFrames closed(lock);
  return writeSnapshotNew(lock, env, std::move(file), progressSocket, path, flags, &counting);
}

RString capture(JNIEnv* env, const RString& path, int progressSocket, int64_t flags) {
  const InstanceCounting counting(env, countsInstances(flags) ? TableSet::all() : TableSet());
  const LockHolder lock(&ourLock);
  const CpuTracingPseudoLock raised(lock);

  FileDescriptor file(openFileForWrite(path));
  if (!file.isOpen()) return "Cannot open file to write snapshot";

  RString error;
  try {
    error = writeWithThreadsStopped(lock, env, std::move(file), path, progressSocket, flags, counting);
  } catch (...) {
    deleteBrokenFile(path);
    throw;
  }
  if (!error.isEmpty()) deleteBrokenFile(path);
  return error;
}

}  // namespace

jstring captureSnapshotJVMTI(JNIEnv* env, jstring path, int progressSocket, int64_t flags) {
  notNull(ourJVMTI);
  const RString error = capture(env, createPath(env, path), progressSocket, flags);
  return error.isEmpty() ? nullptr : newStringUTF(env, error);
}
