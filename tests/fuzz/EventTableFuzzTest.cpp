#include <gtest/gtest.h>

#include <optional>

#include "db/EventTableOperations.h"
#include "support/Fuzz.h"
#include "support/LogCapture.h"
#include "support/ScopedDatabase.h"

namespace {

// Whatever is accepted must take a value in every column, be readable from its description, and clear without a trace.
void exercise(ScopedDatabase& db, int table) {
  const LockHolder lock(&ourLock);
  const RString text = "text";
  const EventTable& created = *db->findEventTable(table);
  ASSERT_NE(createEventTableRecord(lock, table, 1, 5, 0, 3), nullptr);
  for (int column = 0; column < created.columnCount(); column++) {
    playSetEventTableLongColumn(lock, table, 1, column, -1);
    playSetEventTableInt32Column(lock, table, 1, column, 2);
    playSetEventTableStringColumn(lock, table, 1, column, &text);
  }
  closeEventTableRowImpl(lock, table, 1, 9, &text);
  EXPECT_EQ(db.image().eventsOf(table).size(), 1u);

  clearEventTablesByIds({created.getTopMasterTable()->id()});
  EXPECT_EQ(created.getTopMasterTable()->rowCount(), 0);
  EXPECT_TRUE(db.image().events.empty());
}

TEST(EventTableFuzzTest, Descriptions) {
  const LogCapture log;
  const std::vector<std::string> seeds = {
      "Master\n3\nuptime_ns\n1\nuptime_ns.end\n1\nexception_str\n2\n",
      "Dependent\n4\n32\n3\nuptime_ns\n1\nSize\n5\nuptime_ns.end\n1\n",
      "Class Loading\n5\nuptime_ns\n1\nthread\n0\nframe\n0\nClass\n4\nLoaded or Unloaded\n2\n",
  };
  std::optional<ScopedDatabase> db(std::in_place);
  int nextId = EventTable::FIRST_ID;
  fuzz(seeds, [&](const std::string& input) {
    // Descriptions come from Java strings, which hold no NUL byte.
    const int result = (*db)->createEventTableByDescription(input.c_str());
    if (result < 0) {
      EXPECT_TRUE(result <= EVENT_TABLE_NO_NAME && result >= EVENT_TABLE_BAD_COLUMN) << result;
      return;
    }
    ASSERT_EQ(result, nextId++);
    exercise(*db, result);
    if (nextId == EventTable::END_ID) {
      db.emplace();
      nextId = EventTable::FIRST_ID;
    }
  });
}

}  // namespace
