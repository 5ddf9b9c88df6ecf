/*
 * Gathers into the database what counters, probes and thread records still hold, then writes the
 * chosen tables. The gathering comes first so that the rows written include it. It also leaves
 * recording times, uptime and the event table limit as database properties. All of it runs under
 * the caller's lock, and the table loop moves the progress on by an equal share per table.
 */
#include "snapshot/TablePass.h"

#include "db/DB.h"
#include "db/EventTableOperations.h"
#include "db/StringPool.h"
#include "options/Options.h"
#include "options/RecordingState.h"
#include "platform/JvmtiReferences.h"
#include "platform/UptimeProvider.h"
#include "probes/ClassLoadingProbe.h"
#include "recording/InstanceCounting.h"
#include "recording/Monitors.h"
#include "recording/ObjectEnumerator.h"
#include "snapshot/SnapshotFormat.h"
#include "threads/CountingSupport.h"
#include "threads/ThreadInfo.h"

namespace {

void fetchThreadNamesAgain(JNIEnv* env) {
  for (jthread thread : LiveThreads(env)) {
    if (ThreadInfo* info = getThreadInfoJVMTI(env, thread)) info->ensureThreadHasName(env, thread, true);
  }
}

void applyThreadNames(DB& db) {
  for (ThreadInfo* thread : ourAllThreadInfos) {
    if (thread->myNameToApply) thread->applyThreadNameToDB(&db);
  }
}

// Splits the value over two int properties. 5,000,000,000 becomes high 1 and low 705,032,704. The
// low half can come out negative, so whoever joins them must take it as unsigned.
void setLongProperty(DB& db, const RString& name, int64_t value) {
  db.setProperty((name + ".low").c_str(), static_cast<int>(value));
  db.setProperty((name + ".high").c_str(), static_cast<int>(value >> 32));
}

// A recording that is still running ends now.
void setIntervalProperties(DB& db, const RString& prefix, int64_t startNs, int64_t stopNs) {
  // A start of 0 means that there is no recording to describe, and no property is set.
  if (startNs == 0) return;
  setLongProperty(db, prefix + ".start.ns", startNs);
  setLongProperty(db, prefix + ".end.ns", stopNs != 0 ? stopNs : ourUptimeProvider.getUptimeNs());
}

void setMonitorDuration(DB& db) {
  const int64_t startNs = Monitors::ourMonitorRecordingStartNs;
  if (startNs == 0) return;
  // Start and end must come from the same clock: getTimeNs() here, not the uptime that the other
  // intervals use.
  const int64_t endNs = isMonitorProfiling() ? getTimeNs() : Monitors::ourMonitorRecordingStopNs;
  // Data that is cleared while nothing is recorded moves the start past the stop.
  setLongProperty(db, "zfx.monitor.profiling.duration.ns", std::max<int64_t>(endNs - startNs, 0));
}

void setRecordingIntervals(DB& db, TableSet tables) {
  if (tables.contains(Table::Monitors)) setMonitorDuration(db);
  if (tables.contains(Table::CpuProfiling)) {
    setIntervalProperties(db, "zfx.cpu.profiling", ourCpuProfilingStartNs, ourCpuProfilingStopNs);
  }
  // Set whichever tables are chosen, unlike the two above.
  setIntervalProperties(db, "zfx.allocation.recording", ourAllocationRecordingStartNs, ourAllocationRecordingStopNs);
}

void setEventTableLimit(DB& db) {
  const int limit = ourOptions.settings().probeTableLengthLimit;
  db.setProperty("zfx.full.top.table.names", StringPool::getStrIDImpl(getTopEventTableNamesForLimit(limit)));
  db.setProperty("zfx.event.table.limit", limit);
}

void updateDatabase(const LockHolder& lock, JNIEnv* env, const InstanceCounting* counting, DB& db, TableSet tables) {
  if (tables.contains(Table::Threads) && !ourIsJRockit && ourOptions.isInternalOption("_force_thread_name_update")) {
    fetchThreadNamesAgain(env);
  }
  if (tables.contains(Table::CallCounts)) CallCounting::applyCounts(lock);
  if (tables.contains(Table::AllocObjectCounts)) AllocObjectCounting::applyCounts(lock);
  if (counting != nullptr) counting->updateDatabase(lock);
  ClassLoadingProbe::flushUnloadedClassesToDB(lock);
  ourObjectEnumerator->flushCollectedObjectAgesToDB(lock);
  setRecordingIntervals(db, tables);
  applyThreadNames(db);
  setLongProperty(db, "zfx.uptime.ns", ourUptimeProvider.getUptimeNs());
  setEventTableLimit(db);
}

}  // namespace

void writeTables(const LockHolder& lock, JNIEnv* env, const InstanceCounting* counting, DB* db, AbstractWriter& writer,
                 TableSet tables, int progressFrom, int progressTo, Progress* progress,
                 std::span<const int> sinceStamps, bool tagged) {
  notNull(progress);
  updateDatabase(lock, env, counting, *notNull(db), tables);
  // The database has been updated even when no table is wanted. Leaving here also keeps the
  // division below from dividing by zero.
  if (tables.size() == 0) return;

  // Rounded down, so the last table may end short of progressTo: 10 to 50 over 7 tables gives
  // steps of 5 and ends at 45.
  const int share = (progressTo - progressFrom) / tables.size();
  int percent = progressFrom;
  for (int id = 0; id < TABLE_COUNT; id++) {
    const auto table = static_cast<Table>(id);
    if (!tables.contains(table)) continue;
    if (tagged) writer.writeByte(DATA_TABLE);
    writer.writeInt(id);
    // Indexed by table id, not by position among the chosen tables. A span that is too short, or
    // empty, gives 0 and so all rows.
    const int since = id < std::ssize(sinceStamps) ? sinceStamps[id] : 0;
    db->table(table).writeTable(writer, since, percent, percent + share, progress);
    percent += share;
  }
}

bool findSnapshot(const LockHolder&, const RString& name) {
  bool found = false;
  requireDB().mySnapshotTable.forEachRow([&](int, const SnapshotRecord& row) {
    const char* text = StringPool::getText(row.myNameId);
    // A name id may have no text, and such a row matches nothing. The scan still visits the
    // remaining rows after a match, but compares no more.
    found = found || (text != nullptr && name == text);
  });
  return found;
}
