/*
 * Writes the fields of each record type to a table image as a plain sequence without names or
 * tags. Overloads choose the layout by record type, and writeFields chooses the width of a field
 * by its C++ type. A change of a field's type in Records.h, or of the argument order here,
 * therefore changes what readers must decode. Telemetry and event rows vary in length and put
 * their counts ahead of the values.
 */
#include "db/RowBodies.h"

#include "foundation/AbstractWriter.h"

namespace {

// Differs from 0, which says that thread states were taken but the list is empty.
constexpr int NO_THREAD_STATES = -1;

void writeField(AbstractWriter& out, int value) {
  out.writeInt(value);
}

// A field that changes from int to int64_t moves to this overload without any change at the call.
void writeField(AbstractWriter& out, int64_t value) {
  out.writeLong(value);
}

// Each field in the width of its type.
template <typename... Fields>
void writeFields(AbstractWriter& out, Fields... fields) {
  (writeField(out, fields), ...);
}

}  // namespace

void writeRowBody(AbstractWriter& out, const StringRecord& row) {
  out.writeString(row.myText);
}

void writeRowBody(AbstractWriter& out, const ThreadRecord& row) {
  writeFields(out, row.myNameId, row.myGroupNameId, row.myTfiSlot, row.myTrn, row.myNativeThreadId, row.myIsDaemon,
              row.myStartUptimeNs, row.myEndUptimeNs);
}

void writeRowBody(AbstractWriter& out, const MethodRecord& row) {
  writeFields(out, row.myNameId, row.myParametersId, row.myClassNameId, row.myReturnTypeId, row.myFifthNameId,
              row.myFlags);
}

void writeRowBody(AbstractWriter& out, const ThreadFrameRecord& row) {
  writeFields(out, row.myTfiSlot, row.myFrame);
}

void writeRowBody(AbstractWriter& out, const MonitorRecord& row) {
  writeFields(out, row.myTrn, row.myFrame, row.myOwnerTrn, row.myClassNameId, row.myTotalTimeNs, row.myCount);
}

void writeRowBody(AbstractWriter& out, const CpuProfilingRecord& row) {
  writeFields(out, row.myTimeNs, row.myInvocationCount);
}

void writeRowBody(AbstractWriter& out, const InstanceCountRecord& row) {
  writeFields(out, row.myClassNameId, row.myInstanceCount, row.myTotalSize);
}

void writeRowBody(AbstractWriter& out, const FrameRecord& row) {
  // A missing parent, child or sibling goes out as FrameRecord::NONE, which is -1.
  writeFields(out, row.myParent, row.myKey, row.myFirstChild, row.myNextSibling);
}

// The record has nothing but its stamp, which is written ahead of the body.
void writeRowBody(AbstractWriter&, const TableGenerationRecord&) {}

void writeRowBody(AbstractWriter& out, const SnapshotRecord& row) {
  writeFields(out, row.myNameId, row.myFlags);
}

void writeRowBody(AbstractWriter& out, const AllocInfoRecord& row) {
  writeFields(out, row.myObjectCount, row.myByteCount, row.myCollectedAgeMs);
}

void writeRowBody(AbstractWriter& out, const GenerationRecord& row) {
  writeFields(out, row.myDescriptionId, row.myUptimeMs);
}

void writeRowBody(AbstractWriter& out, const PropertyRecord& row) {
  writeFields(out, row.myNameId, row.myValue);
}

void writeRowBody(AbstractWriter& out, const TelemetryRecord& row) {
  constexpr int FIXED = TelemetryRecord::FIXED_VALUE_COUNT;
  R_ASSERT(row.myValues.size() >= FIXED);
  // With 16 values there are 12 fixed ones and 2 pairs. A 17th would be half a pair, and the
  // division leaves it out of both the count and the loop.
  const int pairCount = (row.myValues.size() - FIXED) / 2;
  // Both counts precede the values, so a reader knows how much follows. The fixed values are not
  // counted in them.
  writeFields(out, pairCount, row.myHasThreadStates ? row.myThreadStates.size() : NO_THREAD_STATES);
  for (int i = 0; i < FIXED + 2 * pairCount; i++) out.writeInt(row.myValues[i]);

  if (!row.myHasThreadStates) return;
  for (const _ThreadState& thread : row.myThreadStates) {
    writeFields(out, thread.trn, thread.frame, thread.state, thread.cpuTimeNs);
  }
}

void writeRowBody(AbstractWriter& out, const ExceptionRecord& row) {
  writeFields(out, row.myTrn, row.myThrowFrame, row.myCatchFrame, row.myClassNameId, row.myCount);
}

void writeRowBody(AbstractWriter& out, const EventRecord& row) {
  // The value count must come before the values, since its size depends on the row's table.
  writeFields(out, row.myTableId, row.myEventId, row.myValues.size());
  for (const int value : row.myValues) out.writeInt(value);
}

void writeRowBody(AbstractWriter& out, const CodePointRecord& row) {
  writeFields(out, row.myMethod, row.myLine);
}

void writeRowBody(AbstractWriter& out, const CallCountRecord& row) {
  // Only the difference is written: a total of 120 with a base of 100 reads as 20 calls since the
  // last clearing.
  out.writeLong(row.myTotal - row.myBase);
}

void writeRowBody(AbstractWriter& out, const AllocPointRecord& row) {
  writeFields(out, row.myCodePoint, row.myClassNameId);
}

void writeRowBody(AbstractWriter& out, const AllocObjectCountRecord& row) {
  // One long, as for call counts; the total and the base themselves do not appear in the image.
  out.writeLong(row.myTotal - row.myBase);
}
