// The database side of exception recording.

#include "recording/Exceptions.h"

#include "db/StringPool.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "recording/ClassNameTags.h"
#include "recording/KeyedRows.h"
#include "threads/CpuTracingPseudoLock.h"

namespace {

struct ExceptionKey {
  int trn;
  int throwFrame;
  int catchFrame;  // 0 if not caught
  int classNameId;

  ExceptionRecord emptyRow() const {
    return {.myTrn = trn, .myThrowFrame = throwFrame, .myCatchFrame = catchFrame, .myClassNameId = classNameId};
  }

  bool operator==(const ExceptionKey&) const = default;
  friend int rmap_hashCode(const ExceptionKey& key) {
    return hashKeyFields(key.trn, key.throwFrame, key.catchFrame, key.classNameId);
  }
};

RMap<ExceptionKey, int>& ourExceptionKey2DBIndex = immortal<RMap<ExceptionKey, int>>(1024);

}  // namespace

void Exceptions::playExceptionEvent(const LockHolder&, ThreadInfo& thread, const ExceptionEvent& event) {
  auto& table = requireDB().myExceptionTable;
  int throwFrame = thread.getEventFrame(event.throwNode);
  if (throwFrame == ThreadInfo::NO_FRAME) {
    Logger::message(concat("warning: p_e: 1: ", event.throwNode, ' ', event.catchNode, ' ', event.classNameId, ' ',
                           event.exceptionId));
    return;
  }
  const int catchFrame = thread.getFrameFromNode(event.catchNode);
  const int classNameId = event.classNameId != 0 ? event.classNameId : StringPool::getStrIDImpl("<unknown>");

  if (event.exceptionId != 0 && event.exceptionId == thread.myLastExceptionID) {
    ExceptionRecord& earlier = table.changeRow(thread.myLastExceptionRecord);
    earlier.myCount--;
    throwFrame = earlier.myThrowFrame;
  }

  const int index =
      findOrAddRow(ourExceptionKey2DBIndex, table, ExceptionKey{thread.myTRN, throwFrame, catchFrame, classNameId});
  table.changeRow(index).myCount++;
  thread.myLastExceptionID = event.exceptionId;
  thread.myLastExceptionRecord = index;
}

void Exceptions::mergeExceptionUsage(const LockHolder&, const RSet<int>& trns) {
  mergeRowsOfThreads(ourExceptionKey2DBIndex, requireDB().myExceptionTable, trns,
                     [](ExceptionRecord& target, const ExceptionRecord& row) { target.myCount += row.myCount; });
}

void Exceptions::clearExceptions(const LockHolder& lock) {
  const CpuTracingPseudoLock raised(lock);
  clearAllTags(ourJVMTI7);
  for (ThreadInfo* thread : ourAllThreadInfos) {
    thread->playEvents(lock);
    // The row is about to go, and its index may soon belong to another.
    thread->myLastExceptionID = 0;
    thread->myLastExceptionRecord = 0;
  }
  ourExceptionKey2DBIndex.clearMap();
  requireDB().clearTable(Table::Exceptions);
}
