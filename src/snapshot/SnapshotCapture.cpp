#include "snapshot/SnapshotCapture.h"

#include <cerrno>

#include "options/Options.h"
#include "platform/JNIUtils.h"
#include "recording/InstanceCounting.h"
#include "snapshot/SnapshotClaim.h"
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

// Kept under its name only when the user asks to see how far it got.
void discardBroken(SnapshotClaim& claim) {
  if (ourOptions.isInternalOption("_keep_broken")) {
    claim.publish();
    return;
  }
  const bool deleted = claim.discard();
  Logger::message(concat("deleting broken snapshot file ", claim.partPath(), " - ", deleted ? "OK" : "failed"));
}

RString writeWithThreadsStopped(const LockHolder& lock, JNIEnv* env, const SnapshotClaim& claim, int progressSocket,
                                int64_t flags, const InstanceCounting& counting) {
  const SuspendedThreads suspended(lock, env);
  const ClosedTracedFrames closed(lock);
  return writeSnapshotNew(lock, env, claim.fd(), progressSocket, claim.path(), flags, &counting);
}

RString capture(JNIEnv* env, const RString& path, int progressSocket, int64_t flags) {
  const InstanceCounting counting(env, countsInstances(flags) ? TableSet::all() : TableSet());
  const LockHolder lock(&ourLock);
  const CpuTracingPseudoLock raised(lock);

  // The Java half has claimed its names; any other caller means to replace the file.
  std::unique_ptr<SnapshotClaim> claim = takeClaim(path);
  RString refusal;
  if (claim == nullptr) claim = SnapshotClaim::claimReplacing(path, &refusal);
  if (claim == nullptr) return concat("Cannot open file to write snapshot: ", refusal);

  RString error;
  try {
    error = writeWithThreadsStopped(lock, env, *claim, progressSocket, flags, counting);
    if (error.isEmpty()) error = claim->publish();
  } catch (...) {
    discardBroken(*claim);
    throw;
  }
  // A snapshot that could not take its name is kept, and another file at the .part name is not the agent's to remove.
  if (!error.isEmpty() && claim->ownsPart()) discardBroken(*claim);
  return error;
}

}  // namespace

jstring captureSnapshotJVMTI(JNIEnv* env, jstring path, int progressSocket, int64_t flags) {
  notNull(ourJVMTI);
  const RString error = capture(env, createPath(env, path), progressSocket, flags);
  return error.isEmpty() ? nullptr : newStringUTF(env, error);
}
