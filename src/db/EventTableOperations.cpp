/*
 * Applies probe events to the rows of event tables, and clears or lists whole tables on request.
 * The replay functions rely on the caller's lock and end without effect if they cannot get the
 * table or row they need. The column setters share writeColumn, which tests the column before it
 * asks for a row. The functions at the end take ourLock themselves, and clearing by name resolves
 * to clearing by id.
 */
#include "db/EventTableOperations.h"

#include <bitset>
#include <new>

#include "db/DB.h"
#include "db/Frames.h"
#include "db/StringPool.h"
#include "foundation/Immortal.h"
#include "foundation/LimitedLogger.h"
#include "foundation/Logger.h"
#include "platform/Clocks.h"

namespace {

// Needs ourLock.
LimitedLogger& ourBadColumnLogger = immortal<LimitedLogger>();

using ColumnTest = bool (EventTable::*)(int column) const;

// Calls write(table, row) unless the event is to be dropped. A bad column makes no row.
template <typename Write>
void writeColumn(int tableId, int eventId, int column, ColumnTest fits, const char* valueKind, Write&& write) {
  EventTable* table = requireDB().findEventTable(tableId);
  if (table == nullptr) return;
  if (!(table->*fits)(column)) {
    ourBadColumnLogger.message(concat("warning: incorrect probe behavior: table ", table->name(), " has no ", valueKind,
                                      " column ", column, "; the value is dropped"));
    return;
  }
  if (EventRecord* row = table->findOrCreateEventRecord(eventId)) write(*table, *row);
}

int internText(const RString* text) {
  // 0 is the id for no string, so a null text overwrites an older id in the column.
  return text != nullptr ? StringPool::getStrIDImpl(*text) : 0;
}

// With a minimum of 5 ms, a start of 1,000,000,000 ns and an end of 1,004,000,000 ns, the duration
// of 4,000,000 ns is below 5,000,000 and the row is too short; exactly 5 ms is kept. An end before
// the start gives a negative duration, which is too short as well. A minimum below 1 switches the
// test off.
bool isTooShort(const EventTable& table, const EventRecord& row, int64_t endUptimeNs) {
  // A probe can store any start time, so the difference may wrap.
  const auto durationNs =
      static_cast<int64_t>(static_cast<uint64_t>(endUptimeNs) - table.getLong(row, table.uptimeColumn()));
  return table.minimumRecordedTimeMs() >= 1 && durationNs < int64_t{table.minimumRecordedTimeMs()} * NS_PER_MS;
}

// A dependent row says what happened after its master row was complete.
void closeMasterIfOpen(const EventTable& table, const EventRecord& row, int masterEventId) {
  EventTable& master = *notNull(requireDB().findEventTable(table.masterTableId()));
  // An id below 1 is what a probe holds for a row that was never started.
  if (master.uptimeEndColumn() == EventTable::NO_COLUMN || masterEventId < 1) return;
  EventRecord* masterRow = master.findOrCreateEventRecord(masterEventId);
  // An end time of 0 marks the master as open. Another value is kept, so a later dependent neither
  // moves that end nor logs again.
  if (masterRow == nullptr || master.getLong(*masterRow, master.uptimeEndColumn()) != 0) return;

  const int64_t startNs = table.getLong(row, table.uptimeColumn());
  master.setLong(*masterRow, master.uptimeEndColumn(), startNs);
  Logger::message(
      concat("warning: incorrect probe behavior: master table row had not been closed when dependent row's FK was set:",
             "\n  uptime(ms): ", startNs / NS_PER_MS, "\n  master: ", master.name(), "; eventId=", masterEventId,
             "\n  dependent: ", table.name(), "; eventId=", row.myEventId));
}

}  // namespace

EventRecord* createEventTableRecord(const LockHolder&, int tableId, int eventId, int64_t startUptimeNs, int frame,
                                    int trn) {
  EventTable* table = requireDB().findEventTable(tableId);
  EventRecord* row = table != nullptr ? table->findOrCreateEventRecord(eventId) : nullptr;
  if (row == nullptr) return nullptr;

  table->setLong(*row, table->uptimeColumn(), startUptimeNs);
  if (table->threadColumn() != EventTable::NO_COLUMN) table->setInt32(*row, table->threadColumn(), trn);
  if (table->frameColumn() != EventTable::NO_COLUMN && frame >= 1) {
    // Stores the woven method's frame, not the probe's: if method A calls onEnter and that calls a
    // helper, the helper's frame leads up to onEnter and then to A.
    table->setInt32(*row, table->frameColumn(), findInstrumentedMethod(frame));
  }
  return row;
}

void closeEventTableRowImpl(const LockHolder&, int tableId, int eventId, int64_t endUptimeNs, const RString* text) {
  DB& db = requireDB();
  EventTable* table = db.findEventTable(tableId);
  EventRecord* row = table != nullptr ? table->findOrCreateEventRecord(eventId) : nullptr;
  if (row == nullptr) return;

  try {
    if (endUptimeNs != 0 && table->uptimeEndColumn() != EventTable::NO_COLUMN) {
      // Comes before the writes below, so a row under the minimum gets neither end time nor text.
      if (isTooShort(*table, *row, endUptimeNs)) return table->deleteEvent(eventId);
      table->setLong(*row, table->uptimeEndColumn(), endUptimeNs);
    }
    if (table->exceptionStrColumn() != EventTable::NO_COLUMN) {
      table->setInt32(*row, table->exceptionStrColumn(), internText(text));
    }
    db.myEventTable.touch(*row);
  } catch (const std::bad_alloc&) {
    // If memory runs out, for instance while the text is interned, columns already set stay, the
    // rest is skipped and the caller sees no exception.
    Logger::exceptionCaught();
  }
}

void playDeleteEventTableRow(const LockHolder&, int tableId, int eventId) {
  if (EventTable* table = requireDB().findEventTable(tableId)) table->deleteEvent(eventId);
}

void playSetEventTableInt32Column(const LockHolder&, int tableId, int eventId, int column, int value) {
  writeColumn(tableId, eventId, column, &EventTable::isInt32Column, "int", [&](EventTable& table, EventRecord& row) {
    table.setInt32(row, column, value);
    // The key is stored first, so it stays whether or not the master can be closed.
    if (table.columnType(column) == ColumnType::MasterEvent) closeMasterIfOpen(table, row, value);
  });
}

void playSetEventTableLongColumn(const LockHolder&, int tableId, int eventId, int column, int64_t value) {
  writeColumn(tableId, eventId, column, &EventTable::isLongColumn, "long",
              [&](EventTable& table, EventRecord& row) { table.setLong(row, column, value); });
}

void playSetEventTableStringColumn(const LockHolder&, int tableId, int eventId, int column, const RString* text) {
  // The column holds the string's id, hence the int test; "string" only words the warning.
  writeColumn(tableId, eventId, column, &EventTable::isInt32Column, "string",
              [&](EventTable& table, EventRecord& row) { table.setInt32(row, column, internText(text)); });
}

RString clearEventTablesByIds(const RVector<int>& ids) {
  if (ids.isEmpty()) return {};
  std::bitset<EventTable::END_ID> cleared;
  for (const int id : ids) {
    // std::bitset::set throws for a position out of range, so invalid ids must be skipped. A
    // duplicate sets its bit again.
    if (EventTable::isValidId(id)) cleared.set(id);
  }

  LockHolder holder(&ourLock);
  DB& db = requireDB();
  // A master has a lower id than its dependents, so one pass reaches them all.
  db.forEachEventTable([&](const EventTable& table) {
    // If 5 is to be cleared, 7 has master 5 and 9 has master 7, then 7 is marked in time for 9 to
    // find it. This needs a visit in rising order of ids.
    if (table.masterTableId() != EventTable::NO_MASTER && cleared[table.masterTableId()]) cleared.set(table.id());
  });

  RString report;
  for (int id = EventTable::FIRST_ID; id < EventTable::END_ID; id++) {
    if (!cleared[id]) continue;
    report.appendAll('#', id);
    // A valid id without a table still gets its line, with the number alone.
    if (const EventTable* table = db.findEventTable(id)) report.appendAll(' ', table->name());
    report.appendChar('\n');
  }

  db.forEachEvent([&](EventTable& table, const EventRecord& row) {
    if (cleared[table.id()]) table.deleteEvent(row.myEventId);
  });
  return report;
}

RString clearEventTablesByName(const RString& names) {
  RVector<RString> wanted;
  names.split("\n", wanted);

  // Held from the look-up to the last delete, so the ids keep their meaning. clearEventTablesByIds
  // takes ourLock again, which requires a re-entrant lock.
  LockHolder holder(&ourLock);
  RVector<int> ids;
  requireDB().forEachEventTable([&](const EventTable& table) {
    if (wanted.contains(table.name())) ids.push(table.id());
  });
  return clearEventTablesByIds(ids);
}

RString getTopEventTableNamesForLimit(int limit) {
  LockHolder holder(&ourLock);
  RString names;
  requireDB().forEachEventTable([&](const EventTable& table) {
    if (table.masterTableId() != EventTable::NO_MASTER || table.rowCount() < limit) return;
    // The break precedes each name but the first, so the list can go to clearEventTablesByName as
    // it is.
    names.appendAll(names.isEmpty() ? "" : "\n", table.name());
  });
  return names;
}
