/*
 * Produces a table stream under ourLock and sends it afterwards. The work under the lock sits in a
 * function of its own, so that its return releases the lock before finish() waits for the peer.
 */
#include "snapshot/TableStream.h"

#include <optional>

#include "db/DB.h"
#include "recording/InstanceCounting.h"
#include "snapshot/SocketWriters.h"
#include "snapshot/TablePass.h"
#include "threads/CpuTracingPseudoLock.h"
#include "threads/ThreadInfo.h"
#include "threads/Tracing.h"

namespace {

// Stands where a table id would, and those start at 0.
constexpr int END_OF_STREAM = -1;

void writeStream(JNIEnv* env, const InstanceCounting& counting, AbstractWriter& writer, TableSet tables,
                 std::span<const int> sinceStamps) {
  const LockHolder lock(&ourLock);
  const CpuTracingPseudoLock raised(lock);
  DB& db = requireDB();

  // Declared outside the branch so that it lasts until the tables are written, and ends before the
  // lock is released.
  std::optional<ClosedTracedFrames> closed;
  if (tables.contains(Table::CpuProfiling)) {
    closed.emplace(lock);
  } else {
    playAllEvents(lock);
  }

  Progress silent;
  writeTables(lock, env, &counting, &db, writer, tables, 0, 0, &silent, sinceStamps, false);
  writer.writeInt(END_OF_STREAM);
  // Still under the same lock, so no change can slip in between the rows written and the new
  // stamp.
  db.advanceModificationStamp();
}

}  // namespace

RString streamTables(JNIEnv* env, int socket, TableSet tables, std::span<const int> sinceStamps) {
  const InstanceCounting counting(env, tables);
  FileBackedSocketWriter writer(socket);
  writeStream(env, counting, writer, tables, sinceStamps);
  return writer.finish();
}
