#pragma once

#include "db/Records.h"

class AbstractWriter;

// What follows the index and the stamp of a live row in a table image. Readers outside this system decode these
// bodies field by field, so their order and widths are fixed.

void writeRowBody(AbstractWriter& out, const StringRecord& row);
void writeRowBody(AbstractWriter& out, const ThreadRecord& row);
void writeRowBody(AbstractWriter& out, const MethodRecord& row);
void writeRowBody(AbstractWriter& out, const ThreadFrameRecord& row);
void writeRowBody(AbstractWriter& out, const MonitorRecord& row);
void writeRowBody(AbstractWriter& out, const CpuProfilingRecord& row);
void writeRowBody(AbstractWriter& out, const InstanceCountRecord& row);
void writeRowBody(AbstractWriter& out, const FrameRecord& row);
void writeRowBody(AbstractWriter& out, const TableGenerationRecord& row);
void writeRowBody(AbstractWriter& out, const SnapshotRecord& row);
void writeRowBody(AbstractWriter& out, const AllocInfoRecord& row);
void writeRowBody(AbstractWriter& out, const GenerationRecord& row);
void writeRowBody(AbstractWriter& out, const PropertyRecord& row);
void writeRowBody(AbstractWriter& out, const TelemetryRecord& row);
void writeRowBody(AbstractWriter& out, const ExceptionRecord& row);
void writeRowBody(AbstractWriter& out, const EventRecord& row);
void writeRowBody(AbstractWriter& out, const CodePointRecord& row);
void writeRowBody(AbstractWriter& out, const CallCountRecord& row);
void writeRowBody(AbstractWriter& out, const AllocPointRecord& row);
void writeRowBody(AbstractWriter& out, const AllocObjectCountRecord& row);
