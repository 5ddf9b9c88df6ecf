#include "recording/InstanceCounting.h"

#include <algorithm>

#include "db/DB.h"
#include "db/StringPool.h"
#include "platform/JavaGlobals.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"
#include "platform/MarkedTags.h"

namespace {

bool hasRow(jclass klass) {
  jlong tag = 0;
  CHECK_JVMTI(ourJVMTI4->GetTag(klass, &tag));
  return withoutMark(tag) != 0;
}

void ensureRow(jclass klass) {
  if (hasRow(klass)) return;
  const RString name = getClassNameJVMTI(klass, "<unknown>");

  const LockHolder holder(&ourLock);
  if (hasRow(klass)) return;  // another request came first
  const int row = requireDB().myInstanceCountTable.addRow({.myClassNameId = StringPool::getStrIDImpl(name)});
  CHECK_JVMTI(ourJVMTI4->SetTag(klass, withMark(row, TagMark::Unwatched)));
}

}  // namespace

InstanceCounting::InstanceCounting(JNIEnv* env, TableSet tables) {
  if (tables.contains(Table::InstanceCounts)) gatherClassInstanceStatistics(env);
}

void InstanceCounting::gatherClassInstanceStatistics(JNIEnv* env) {
  if (ourJVMTI4 == nullptr || (ourIsJRockit && ourVMDeathCalled)) return;

  for (jclass klass : LoadedClasses(env)) ensureRow(klass);
  const jvmtiError result = iterateOverHeapEither(ourJVMTI4, countInstanceCallback, this);
  myGuard.rethrowFailure();
  CHECK_JVMTI(result);
  myHasCounted = true;
}

jvmtiIterationControl InstanceCounting::countInstanceCallback(jlong classTag, jlong size, jlong*, void* self) {
  auto& counting = *static_cast<InstanceCounting*>(self);
  return counting.myGuard.run([&] {
    // A class that was loaded after the list was taken has no row yet.
    if (const int row = static_cast<int>(withoutMark(classTag)); row != 0) {
      if (row >= counting.myCounts.size()) counting.myCounts.resize(row + 1);
      SizeAndCount& sum = counting.myCounts[row];
      sum.count++;
      sum.size += std::max<jlong>(size, 0);
    }
    return JVMTI_ITERATION_CONTINUE;
  });
}

void InstanceCounting::updateDatabase(const LockHolder&) const {
  if (!myHasCounted) return;
  auto& table = requireDB().myInstanceCountTable;
  table.forEachRow([&](int index, InstanceCountRecord& row) {
    const SizeAndCount sum = index < myCounts.size() ? myCounts[index] : SizeAndCount();
    if (row.myInstanceCount == sum.count && row.myTotalSize == sum.size) return;
    row.myInstanceCount = sum.count;
    row.myTotalSize = sum.size;
    table.touch(row);
  });
}
