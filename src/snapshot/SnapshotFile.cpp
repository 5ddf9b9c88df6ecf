/*
 * Writes one snapshot to an open descriptor: the header, the tables and, if asked for, a heap dump
 * followed by the tables again for what the dump has changed. These go through a buffering writer
 * that is flushed before the heap dump fills its placeholders and appends its class links on the
 * descriptor itself. The caller's lock is passed through all the steps, and a write error comes
 * back as text, empty on success.
 */
#include "snapshot/SnapshotFile.h"

#include <array>
#include <optional>

#include "db/DB.h"
#include "db/Generations.h"
#include "db/StringPool.h"
#include "foundation/Logger.h"
#include "options/Options.h"
#include "options/RecordingState.h"
#include "platform/FileUtils.h"
#include "platform/SnapshotWriter.h"
#include "snapshot/HeapDump.h"
#include "snapshot/SnapshotFormat.h"
#include "snapshot/SnapshotHeader.h"
#include "snapshot/TablePass.h"

namespace {

constexpr int SNAPSHOT_KIND = 4;

int64_t getHeaderFlags(int64_t flags) {
  if (ourWithCpuTracingResults) flags |= SNAPSHOT_WITH_TRACING_RESULTS;
  return flags | SNAPSHOT_ALWAYS | (isAttached() ? SNAPSHOT_AGENT_ATTACHED : SNAPSHOT_AGENT_LOADED_AT_START);
}

// The steps of one snapshot.
class SnapshotFile {
 public:
  SnapshotFile(const LockHolder& lock, JNIEnv* env, const RString& name, const InstanceCounting* counting,
               Progress& progress)
      : myLock(lock), myEnv(env), myName(name), myCounting(counting), myProgress(progress) {}

  RString write(int fd, int64_t flags) {
    // From here on, whether myHeapDump is set decides about each heap step; the flag is not asked
    // again.
    if ((flags & SNAPSHOT_WITH_HEAP) != 0) myHeapDump.emplace(myLock, myEnv, myProgress);

    RString error = writeRecords(fd, flags);
    // Each later step runs only while there is no error, so the first error text is the one
    // returned.
    if (myHeapDump && error.isEmpty()) error = myHeapDump->fillPlaceholders(fd, myName);
    Logger::messageWithStats("WSN: map done");
    if (myHeapDump && error.isEmpty()) error = myHeapDump->appendClassLinks(fd);
    return error;
  }

 private:
  RString writeRecords(int fd, int64_t flags) {
    SnapshotWriter writer(fd, ByteOrder::Big);
    writeSnapshotHeaderAndEventTableDescriptionsNew(&myDB, writer, getHeaderFlags(flags), SNAPSHOT_KIND);
    myProgress.updateProgress(1);
    // Done ahead of the first table pass, so that the tables are written with the new generation
    // already current.
    if (myHeapDump) advanceGeneration();

    // Without a heap dump the tables are nearly all the work and get the progress up to 90; with
    // one they stop at 15, leaving room for the dump before the second pass starts at 51.
    writeTablesRecord(writer, 10, myHeapDump ? 15 : 90, {});
    Logger::messageWithStats("WSN: tables written");
    std::array<int, TABLE_COUNT> sinceStamps;
    // The stamp is read before it is advanced: if it is 7 here, every table gets 7 as its mark,
    // and what the heap dump adds afterwards falls under a later stamp. In the other order the
    // second pass could not tell those additions from rows already written.
    sinceStamps.fill(myDB.modificationStamp());
    myDB.advanceModificationStamp();

    if (myHeapDump) {
      myHeapDump->writeRecords(writer);
      // The dump refers to strings, methods and frames that it has made itself.
      writeTablesRecord(writer, 51, 52, sinceStamps);
      Logger::messageWithStats("WSN: modified tables written");
    }
    Logger::messageWithStats("WSN: heap segment closed");
    // Flushed before the error is read, so that a failure to write the last buffered bytes is
    // reported too.
    writer.flush();
    return writer.firstError();
  }

  void advanceGeneration() {
    Logger::message("WSN: generation to be advanced...");
    // The dump's numbering gives the generation to the objects that have none.
    Generations::advanceGenerationForWalk(myLock, myEnv, concat("Captured snapshot ", getFileName(myName)));
    Logger::messageWithStats("WSN: generation advanced");
  }

  void writeTablesRecord(SnapshotWriter& writer, int progressFrom, int progressTo, std::span<const int> sinceStamps) {
    // Each pass is a data record of its own, so a snapshot with a heap dump has two.
    writer.beginTag(RECORD_DATA);
    writeTables(myLock, myEnv, myCounting, &myDB, writer, TableSet::all(), progressFrom, progressTo, &myProgress,
                sinceStamps, true);
    writer.endTag();
  }

  const LockHolder& myLock;
  JNIEnv* const myEnv;
  const RString& myName;
  const InstanceCounting* const myCounting;
  Progress& myProgress;
  DB& myDB = requireDB();
  std::optional<HeapDump> myHeapDump;
};

}  // namespace

RString writeSnapshotNew(const LockHolder& lock, JNIEnv* env, int fd, int progressSocket, const RString& fileName,
                         int64_t flags, const InstanceCounting* instanceCounting) {
  Logger::messageWithStats(concat("WSN: starting ", fileName));
  Progress progress((flags & SNAPSHOT_WITHOUT_PROGRESS) != 0 ? Progress::NO_SOCKET : progressSocket,
                    ourOptions.isDebug("progress"));

  // The temporary, and the heap dump in it, is gone at the end of this statement. An error does
  // not return early: the strings are collected after a failed write as well.
  RString error = SnapshotFile(lock, env, fileName, instanceCounting, progress).write(fd, flags);

  // Not before: nothing pins the names that the heap dump has interned.
  StringPool::collectGarbageStrings(lock);
  progress.updateProgress(99);
  Logger::messageWithStats("WSN: done");
  if (!error.isEmpty()) Logger::messageWithStats(concat("WSN: write error: ", error));
  return error;
}
