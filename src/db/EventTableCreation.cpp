// From a description to an event table of the database.

#include <memory>
#include <new>
#include <optional>

#include "db/DB.h"
#include "foundation/Logger.h"
#include "foundation/NumberTexts.h"

namespace {

constexpr int NAME_LINE = 0;
constexpr int COUNT_LINE = 1;
constexpr int FIRST_COLUMN_LINE = 2;

std::optional<EventTableError> parseColumns(const RVector<RString>& lines, RVector<EventTable::Column>& columns) {
  if (lines.size() <= NAME_LINE) return EVENT_TABLE_NO_NAME;
  if (lines.size() <= COUNT_LINE) return EVENT_TABLE_NO_COLUMN_COUNT;
  const int count = parseSaturatedInt(lines[COUNT_LINE]).value_or(0);
  if (count <= 0) return EVENT_TABLE_BAD_COLUMN_COUNT;

  for (int line = FIRST_COLUMN_LINE; columns.size() < count; line += 2) {
    if (line >= lines.size()) return EVENT_TABLE_NO_COLUMN_NAME;
    if (line + 1 >= lines.size()) return EVENT_TABLE_NO_COLUMN_TYPE;
    const auto type = static_cast<ColumnType>(parseSaturatedInt(lines[line + 1]).value_or(0));
    if (type < ColumnType::Int || type > ColumnType::Long) return EVENT_TABLE_BAD_COLUMN;
    columns.push({lines[line], type});
  }
  return std::nullopt;
}

}  // namespace

int DB::createEventTableByDescription(const RString& description) {
  if (myNextEventTableId == EventTable::END_ID) return EVENT_TABLE_IDS_EXHAUSTED;
  try {
    RVector<RString> lines;
    description.split("\n", lines);
    RVector<EventTable::Column> columns;
    if (const auto error = parseColumns(lines, columns)) return *error;

    auto created = std::make_unique<EventTable>(this, myNextEventTableId, lines[NAME_LINE], description, columns);
    if (!created->isWellFormed()) return EVENT_TABLE_BAD_COLUMN;
    myEventTables[myNextEventTableId].store(created.release(), std::memory_order_release);
    return myNextEventTableId++;
  } catch (const std::bad_alloc&) {
    Logger::exceptionCaught();
    return EVENT_TABLE_OUT_OF_MEMORY;
  }
}

int DB::findEventTableByDescription(const RString& description) const {
  for (int id = EventTable::FIRST_ID; id < myNextEventTableId; id++) {
    if (findEventTable(id)->description().view() == description.view()) return id;
  }
  return -1;
}
