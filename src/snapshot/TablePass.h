#pragma once

#include <jni.h>

#include <span>

#include "db/TableSet.h"
#include "foundation/RLock.h"
#include "foundation/RString.h"

class AbstractWriter;
class DB;
class InstanceCounting;
class Progress;

// Brings the database up to date with what is held elsewhere until now, and writes the chosen tables in the order of
// their ids: each as its id and its body, after the byte DATA_TABLE if `tagged`.
//
// Table i writes the rows that are newer than sinceStamps[i], and all rows if there is no such entry. `counting` may
// be null. The caller has replayed the event buffers, and advances the modification stamp afterwards.
void writeTables(const LockHolder& lock, JNIEnv* env, const InstanceCounting* counting, DB* db, AbstractWriter& writer,
                 TableSet tables, int progressFrom, int progressTo, Progress* progress,
                 std::span<const int> sinceStamps, bool tagged);

// Whether the "snapshot" table has a row of exactly that name.
bool findSnapshot(const LockHolder&, const RString& name);
