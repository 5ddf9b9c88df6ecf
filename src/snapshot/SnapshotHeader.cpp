/*
 * Writes the start of a snapshot in reading order: the magic text, the kind, the creation time,
 * then one data record. That record holds the properties first and the event tables after them.
 * The object count comes last among the properties, as a placeholder to be filled in later.
 */
#include "snapshot/SnapshotHeader.h"

#include <ctime>
#include <iterator>

#include "db/DB.h"
#include "foundation/Logger.h"
#include "foundation/Version.h"
#include "options/Options.h"
#include "platform/SnapshotWriter.h"
#include "snapshot/SnapshotFormat.h"

namespace {

constexpr char MAGIC[] = "QUORVEX_FILE_60000";  // written with its NUL

void writeProperties(const DB& db, SnapshotWriter& writer, int64_t flags, int64_t creationTimeMs) {
  const struct {
    const char* key;
    RString value;
  } properties[] = {
      {"header", concat("Quorvex Velquarin snapshot, ", MAKER_WEB_ADDRESS, '\n')},
      {"snapshot_version", "88"},
      {"created_by_version", PRODUCT_IDENTIFICATION},
      {"agent_version", PRODUCT_IDENTIFICATION},
      {"platform", PLATFORM_NAME},
      {"session_id", concat(db.sessionId())},
      {"session_name", db.mySessionName},
      {"snapshot_flags", concat(flags)},
      {"creation_time_ms", concat(creationTimeMs)},
      {"sizeof_pointer", concat(sizeof(void*))},
  };

  writer.writeByte(DATA_PROPERTIES);
  // The extra one is the oid_count pair written after the loop: ten entries here give a count of
  // 11.
  writer.writeInt(static_cast<int>(std::size(properties)) + 1);
  for (const auto& [key, value] : properties) {
    writer.writeString(key);
    writer.writeString(value);
  }
  writer.writeString("oid_count");
  writer.writeOidCountPlaceholder();
}

}  // namespace

void writeSnapshotHeaderAndEventTableDescriptionsNew(DB* db, SnapshotWriter& writer, int64_t flags, int kind) {
  notNull(db);
  // Taken once, so that the leading long and the creation_time_ms property agree. Widened before
  // the multiplication, which would overflow a 32-bit time_t.
  const int64_t creationTimeMs = int64_t{time(nullptr)} * 1000;
  writer.writeBytes(MAGIC, sizeof MAGIC);
  writer.writeInt(kind);
  writer.writeLong(creationTimeMs);

  writer.beginTag(RECORD_DATA);
  writeProperties(*db, writer, flags, creationTimeMs);
  // No count precedes the event tables; each brings its own tag byte.
  db->forEachEventTable([&](const EventTable& table) {
    writer.writeByte(DATA_EVENT_TABLE);
    writer.writeInt(table.id());
    writer.writeString(table.description());
  });
  writer.endTag();

  if (ourOptions.isInternalOption("_dump_stack")) Logger::dumpStack("_dump_stack: write header");
}
