#pragma once

#include <cstdint>

#include "db/Records.h"
#include "foundation/RLock.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"

// What the replay of event buffers does to the rows of event tables, and the clearing of those tables.
//
// The arguments come from probes and are not trusted. An unknown table, an event of another table and a full tree are
// ignored; a column that does not exist or has another width drops the event with a limited log line. Buffers replay in
// any order, so whichever operation comes first for an event id creates its row.

// Fills in the start time, and the thread and frame if the table has those columns. A frame below 1 means none.
// Null if there is no row.
EventRecord* createEventTableRecord(const LockHolder&, int tableId, int eventId, int64_t startUptimeNs, int frame,
                                    int trn);

// An end time of 0 means none. Deletes a row that lasted less than its table's minimum. The text may be null.
void closeEventTableRowImpl(const LockHolder&, int tableId, int eventId, int64_t endUptimeNs, const RString* text);

void playDeleteEventTableRow(const LockHolder&, int tableId, int eventId);

// Setting the master column also closes that master row, with a warning, if its probe has left it open.
void playSetEventTableInt32Column(const LockHolder&, int tableId, int eventId, int column, int value);
void playSetEventTableLongColumn(const LockHolder&, int tableId, int eventId, int column, int64_t value);
// The text may be null.
void playSetEventTableStringColumn(const LockHolder&, int tableId, int eventId, int column, const RString* text);

// ---- These take ourLock.

// Deletes the rows of the tables and of all tables below them. Answers a line "#<id> <name>" for each.
RString clearEventTablesByIds(const RVector<int>& ids);
// One name per line.
RString clearEventTablesByName(const RString& names);

// The tables without a master whose tree has at least that many rows, one name per line. A negative limit lists all.
RString getTopEventTableNamesForLimit(int limit);
