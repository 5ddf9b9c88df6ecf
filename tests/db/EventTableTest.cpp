#include <gmock/gmock.h>

#include "db/CodePointStorage.h"
#include "db/EventTableOperations.h"
#include "db/RMethod.h"
#include "support/LogCapture.h"
#include "support/ScopedDatabase.h"
#include "support/ScopedOptions.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;

namespace {

constexpr int64_t LATE_NS = 0x1'8000'0001;

class EventTableTest : public testing::Test {
 protected:
  // The lines of the description are separated by '|'.
  int create(const RString& lines) { return db->createEventTableByDescription(lines.replace('|', '\n')); }
  int createLasting(const char* name) { return create(concat(name, "|3|uptime_ns|1|uptime_ns.end|1|exception_str|2")); }
  int createDependent(const char* name, int master) { return create(concat(name, "|2|uptime_ns|1|", master, "|3")); }

  bool start(int table, int event, int64_t timeNs = 1) {
    return createEventTableRecord(lock, table, event, timeNs, 0, 0) != nullptr;
  }

  std::vector<int> eventIds(int table) {
    std::vector<int> ids;
    for (const auto& event : db.image().eventsOf(table)) ids.push_back(event.id);
    return ids;
  }

  LogCapture log;
  ScopedDatabase db;
  LockHolder lock{&ourLock};
};

TEST_F(EventTableTest, ABadDescriptionGetsItsCodeAndUsesNoId) {
  ASSERT_EQ(create("Earlier|1|uptime_ns|1"), 32);
  const std::pair<const char*, int> cases[] = {
      {"", -3},
      {"|||", -3},
      {"T", -4},
      {"T|0", -5},
      {"T|-2", -5},
      {"T|x", -5},
      {"T|+1|uptime_ns|1", -5},
      {"T|2|uptime_ns|1", -6},
      {"T|4294967297|uptime_ns|1", -6},
      {"T|1|uptime_ns", -7},
      {"T|1|uptime_ns|6", -8},
      {"T|1|uptime_ns|-1", -8},
      {"T|1|uptime_ns|4294967297", -8},
      {"T|2|uptime_ns|1|x|99999999999999999999", -8},
      {"T|1|x|1", -8},
      {"T|1|uptime_ns|5", -8},
      {"T|2|uptime_ns|1|uptime_ns|1", -8},
      {"T|2|uptime_ns|1|uptime_ns.end|0", -8},
      {"T|2|uptime_ns|1|exception_str|4", -8},
      {"T|2|uptime_ns|1|thread|1", -8},
      {"T|2|uptime_ns|1|frame|2", -8},
      {"T|2|uptime_ns|1|33|3", -8},  // itself
      {"T|2|uptime_ns|1|34|3", -8},
      {"T|2|uptime_ns|1|32x|3", -8},
      {"T|2|uptime_ns|1|-1|3", -8},
      {"T|2|uptime_ns|1|4294967328|3", -8},
      {"T|3|uptime_ns|1|32|3|32|3", -8},
  };
  for (const auto& [description, code] : cases) EXPECT_EQ(create(description), code) << description;
  EXPECT_EQ(create("T|2|uptime_ns|1|32|3"), 33);
}

TEST_F(EventTableTest, IdsRunOutAfterNinetySixTables) {
  for (int id = 32; id < 128; id++) ASSERT_EQ(create("||T||2|uptime_ns||1|X|abc|ignored"), id);
  EXPECT_EQ(create(""), -1);
  EXPECT_EQ(db->findEventTable(127)->columnType(1), ColumnType::Int);
  EXPECT_EQ(db->findEventTableByDescription(db->findEventTable(127)->description()), 32);
  EXPECT_EQ(db->findEventTableByDescription("T"), -1);
  for (const int id : {-1, 31, 128}) EXPECT_EQ(db->findEventTable(id), nullptr);
}

TEST_F(EventTableTest, EachWriteReachesAReaderThatHasTheRowAlready) {
  const int table =
      create("T|9|Count|0|uptime_ns|1|Size|5|thread|0|frame|0|Class|4|uptime_ns.end|1|exception_str|2|Pad|5");
  const RString name = "a.B";
  const RString failure = "it broke";
  const auto row = [&] { return db.image().eventsOf("T").at(0); };

  // Out of order, as when another thread's buffer is replayed first.
  playSetEventTableInt32Column(lock, table, 7, 0, -5);
  EXPECT_EQ(row().number("Count"), -5);
  createEventTableRecord(lock, table, 7, LATE_NS, -1, 9);
  EXPECT_EQ(row().number("uptime_ns"), LATE_NS);
  playSetEventTableLongColumn(lock, table, 7, 2, -LATE_NS);
  EXPECT_EQ(row().number("Size"), -LATE_NS);
  playSetEventTableStringColumn(lock, table, 7, 5, &name);
  EXPECT_EQ(row().text("Class"), "a.B");
  closeEventTableRowImpl(lock, table, 7, LATE_NS + 1, &failure);
  EXPECT_EQ(row().text("exception_str"), "it broke");

  closeEventTableRowImpl(lock, table, 7, 0, nullptr);
  playSetEventTableStringColumn(lock, table, 7, 5, nullptr);
  EXPECT_THAT(row().numbers, ElementsAre(Pair("Class", 0), Pair("Count", -5), Pair("Pad", 0), Pair("Size", -LATE_NS),
                                         Pair("exception_str", 0), Pair("frame", 0), Pair("thread", 9),
                                         Pair("uptime_ns", LATE_NS), Pair("uptime_ns.end", LATE_NS + 1)));

  // The next row takes the index, but none of the values.
  playDeleteEventTableRow(lock, table, 7);
  EXPECT_THAT(db.send()[TableId::Events].deleted, ElementsAre(1));
  closeEventTableRowImpl(lock, table, 8, 0, nullptr);
  EXPECT_THAT(db.image().events.at(1).slots, testing::Each(0));
}

TEST_F(EventTableTest, TheFrameIsThatOfTheMethodAboveTheProbe) {
  const int table = create("T|2|uptime_ns|1|frame|0");
  const auto call = [&](int parent, const char* name, int line) {
    const int method = RMethod::getByName("a.B", name, "()", "void", "", false);
    return db->myFrameTable.addRow({.myParent = parent, .myKey = CodePointStorage::getCodePoint(method, line)});
  };
  const int woven = call(call(0, "main", 0), "work", 3);
  const int inProbe = call(call(call(woven, "onEnter", 5000), "onEnterImpl", 7), "helper", 0);
  const std::pair<int, int> cases[] = {{inProbe, woven}, {woven, woven}, {call(0, "onExit", 0), 0}};

  int event = 0;
  for (const auto& [frame, expected] : cases) {
    createEventTableRecord(lock, table, ++event, 1, frame, 0);
    EXPECT_EQ(db.image().eventsOf(table).back().number("frame"), expected) << frame;
  }
  EXPECT_THAT(db.image().stack(woven).names(), ElementsAre("a.B.main", "a.B.work"));
}

TEST_F(EventTableTest, DropsValuesForBadColumnsAndLogsEachKindOnce) {
  const int table = create("Odd|2|uptime_ns|1|Count|0");
  const RString text = "x";
  for (int round = 0; round < 2; round++) {
    playSetEventTableInt32Column(lock, table, 1, 0, 5);
    playSetEventTableInt32Column(lock, table, 1, -1, 5);
    playSetEventTableLongColumn(lock, table, 1, 1, 5);
    playSetEventTableStringColumn(lock, table, 1, 2, &text);
    playSetEventTableInt32Column(lock, 99, 1, 1, 5);
  }
  EXPECT_THAT(eventIds(table), IsEmpty());
  const std::string logged = log.text();
  EXPECT_THAT(logged, HasSubstr("table Odd has no long column 1"));
  EXPECT_EQ(logged.find("no long column"), logged.rfind("no long column"));
}

TEST_F(EventTableTest, ARowOfAnotherTableCountsAsNoRow) {
  const int small = create("Small|1|uptime_ns|1");
  const int large = createLasting("Large");
  start(small, 1, 42);

  EXPECT_FALSE(start(large, 1));
  playSetEventTableLongColumn(lock, large, 1, 1, 5);
  closeEventTableRowImpl(lock, large, 1, 5, nullptr);
  playDeleteEventTableRow(lock, large, 1);

  EXPECT_THAT(db.image().events.at(1).slots, ElementsAre(42, 0));
  EXPECT_THAT(eventIds(large), IsEmpty());
  EXPECT_EQ(db->findEventTable(small)->rowCount(), 1);
  EXPECT_EQ(db->findEventTable(large)->rowCount(), 0);
}

TEST_F(EventTableTest, ClosingDeletesARowBelowTheMinimumTime) {
  static std::vector<int> deleted;
  deleted.clear();
  EventTable::ourOnEventDeleted = [](int eventId) { deleted.push_back(eventId); };
  const int lasting = createLasting("Lasting");
  const int point = create("Point|1|uptime_ns|1");
  db->findEventTable(lasting)->setMinimumRecordedTimeMs(5000);
  db->findEventTable(point)->setMinimumRecordedTimeMs(5000);

  const std::pair<int, int64_t> closings[] = {
      {lasting, 5'000'999'999}, {lasting, 5'001'000'000}, {lasting, 0}, {point, 1}};
  int event = 0;
  for (const auto& [table, endNs] : closings) {
    start(table, ++event, 1'000'000);
    closeEventTableRowImpl(lock, table, event, endNs, nullptr);
  }
  EXPECT_THAT(eventIds(lasting), ElementsAre(2, 3));
  EXPECT_THAT(eventIds(point), ElementsAre(4));
  EXPECT_THAT(deleted, ElementsAre(1));
  EventTable::ourOnEventDeleted = nullptr;
}

TEST_F(EventTableTest, TheLimitHoldsForAWholeTree) {
  const ScopedOptions options("probetablelengthlimit=3");
  const int top = createLasting("Top");
  const int middle = createDependent("Middle", top);
  const int bottom = createDependent("Bottom", middle);
  const int other = createLasting("Other");
  EXPECT_TRUE(start(top, 1) && start(middle, 2) && start(bottom, 3));
  EXPECT_FALSE(start(top, 4) || start(bottom, 5));
  EXPECT_TRUE(start(bottom, 3) && start(other, 6));

  EXPECT_EQ(db->findEventTable(bottom)->rowCount(), 0);
  EXPECT_STREQ(getTopEventTableNamesForLimit(3).c_str(), "Top");
  EXPECT_STREQ(getTopEventTableNamesForLimit(4).c_str(), "");
  EXPECT_STREQ(getTopEventTableNamesForLimit(-1).c_str(), "Top\nOther");

  playDeleteEventTableRow(lock, bottom, 3);
  playDeleteEventTableRow(lock, bottom, 3);
  EXPECT_TRUE(start(top, 4));
  EXPECT_FALSE(start(top, 5));
}

TEST_F(EventTableTest, ADependentRowClosesAMasterThatWasLeftOpen) {
  const int master = createLasting("Master");
  const int dependent = createDependent("Dependent", master);
  start(master, 1);
  start(master, 2);
  closeEventTableRowImpl(lock, master, 2, 77, nullptr);
  db.send();

  for (const int masterEvent : {0, 1, 2}) {
    start(dependent, 10 + masterEvent, LATE_NS);
    playSetEventTableInt32Column(lock, dependent, 10 + masterEvent, 1, masterEvent);
  }
  const auto masters = db.image().eventsOf(master);
  ASSERT_EQ(masters.size(), 2u);
  EXPECT_EQ(masters[0].number("uptime_ns.end"), LATE_NS);
  EXPECT_EQ(masters[1].number("uptime_ns.end"), 77);
  EXPECT_THAT(log.text(), testing::EndsWith("FK was set:\n  uptime(ms): 6442\n  master: Master; eventId=1\n"
                                            "  dependent: Dependent; eventId=11\n"));
}

TEST_F(EventTableTest, ClearingTakesTheTablesBelowAlong) {
  const int top = createLasting("Top");
  const int middle = createDependent("Middle", top);
  const int bottom = createDependent("Bottom", middle);
  const int twin = createLasting("Top");
  const int other = createLasting("Other");
  int event = 0;
  for (const int table : {top, middle, bottom, twin, other}) start(table, ++event);
  db.send();

  EXPECT_STREQ(clearEventTablesByIds({90, middle, -8, 0, 500}).c_str(), "#33 Middle\n#34 Bottom\n#90\n");
  EXPECT_THAT(db.send()[TableId::Events].deleted, ElementsAre(2, 3));
  EXPECT_EQ(db->findEventTable(top)->rowCount(), 1);

  EXPECT_STREQ(clearEventTablesByName("Nothing").c_str(), "");
  EXPECT_STREQ(clearEventTablesByName("\nTo\nTop\n").c_str(), "#32 Top\n#33 Middle\n#34 Bottom\n#35 Top\n");
  EXPECT_THAT(db.image().events, ElementsAre(Pair(5, testing::_)));
}

}  // namespace
