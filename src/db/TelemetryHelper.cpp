/*
 * Interns the name and adds its row under one hold of ourLock, so no collection can free the id in
 * between.
 */
#include "db/TelemetryHelper.h"

#include "db/DB.h"
#include "db/StringPool.h"
#include "foundation/RLock.h"

void addSnapshotInfo(const RString& name, int64_t flags) {
  LockHolder holder(&ourLock);
  requireDB().mySnapshotTable.addRow({.myNameId = StringPool::getStrIDImpl(name), .myFlags = flags});
}
