#include <gmock/gmock.h>

#include <climits>
#include <random>

#include "db/StringPool.h"
#include "support/LogCapture.h"
#include "support/ScopedDatabase.h"

using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;

namespace {

// Both halves differ from each other and from every other value, and the low half has its sign bit set.
constexpr int64_t wide(int64_t n) {
  return n << 32 | 0x80000000 | (n + 100);
}

std::vector<int64_t> fields(auto... values) {
  return {values...};
}

std::vector<uint8_t> written(DBTableBase& table, int since, ByteOrder order = ByteOrder::Big) {
  MemoryWriter out(order);
  Progress progress;
  table.writeTable(out, since, 0, 0, &progress);
  return out.bytes();
}

class TableFormatTest : public testing::TestWithParam<ByteOrder> {};

TEST_P(TableFormatTest, EveryFieldOfEveryTableArrives) {
  ScopedDatabase db;
  StringPool::getStrIDImpl("text");
  StringPool::getStrIDImpl("");
  db->myStringTable.changeRow(3);
  db->myThreadTable.addRow({0, 1, 2, 3, 4, wide(5), 1, wide(6), wide(7)});
  db->myMethodTable.changeRow(10'000'000) = {1, 11, 12, 13, 14, 15, 16};
  db->myThreadFrameTable.addRow({.myTfiSlot = 21, .myFrame = 22});
  db->myMonitorTable.addRow({0, 31, 32, 33, 34, wide(35), wide(36)});
  db->myCpuProfilingTable.addRow({.myTimeNs = wide(41), .myInvocationCount = wide(42)});
  db->myInstanceCountTable.addRow({0, 51, 52, wide(53)});
  db->myFrameTable.addRow({.myKey = -61, .myNextSibling = 62});
  db->clearTable(Table::Exceptions);
  db->mySnapshotTable.addRow({.myNameId = 71, .myFlags = wide(72)});
  db->myAllocInfoTable.addRow({0, wide(81), wide(82), wide(83)});
  db->myGenerationTable.addRow({.myDescriptionId = 91, .myUptimeMs = wide(92)});
  db->myPropertiesTable.addRow({.myNameId = 1, .myValue = -101});
  TelemetryRecord& point = db->myTelemetryTable.add();
  point.myValues = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  point.myHasThreadStates = true;
  point.myThreadStates.push({111, 112, 113, wide(114)});
  db->myExceptionTable.addRow({0, 121, 122, 123, 124, wide(125)});
  db->myEventTable.addRow({0, 131, 132, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
  db->myCodePointTable.addRow({.myMethod = 141, .myLine = 142});
  db->myCallCountTable.addRow({.myTotal = wide(151) + 5, .myBase = 5});
  db->myAllocPointTable.addRow({.myCodePoint = 161, .myClassNameId = 162});
  db->myAllocObjectCountTable.addRow({.myTotal = wide(171) + 7, .myBase = 7});

  const TableImage& image = db.image(GetParam());
  EXPECT_EQ(image.strings.at(1).text, "text");
  EXPECT_EQ(image.strings.at(2).text, "");
  EXPECT_EQ(image.strings.at(3).text, std::nullopt);
  const auto& t = image.threads.at(1);
  EXPECT_THAT(
      fields(t.nameId, t.groupNameId, t.tfiSlot, t.trn, t.nativeThreadId, t.isDaemon, t.startUptimeNs, t.endUptimeNs),
      ElementsAre(1, 2, 3, 4, wide(5), 1, wide(6), wide(7)));
  const auto& m = image.methods.at(10'000'000);
  EXPECT_THAT(fields(m.nameId, m.parametersId, m.classNameId, m.returnTypeId, m.sourceFileId, m.flags),
              ElementsAre(11, 12, 13, 14, 15, 16));
  EXPECT_THAT(fields(image.threadFrames.at(1).tfiSlot, image.threadFrames.at(1).frame), ElementsAre(21, 22));
  const auto& o = image.monitors.at(1);
  EXPECT_THAT(fields(o.trn, o.frame, o.ownerTrn, o.classNameId, o.totalTimeNs, o.count),
              ElementsAre(31, 32, 33, 34, wide(35), wide(36)));
  const auto& c = image.cpuProfiling.at(1);
  EXPECT_THAT(fields(c.timeNs, c.invocationCount), ElementsAre(wide(41), wide(42)));
  const auto& i = image.instanceCounts.at(1);
  EXPECT_THAT(fields(i.classNameId, i.instanceCount, i.totalSize), ElementsAre(51, 52, wide(53)));
  const auto& f = image.frames.at(1);
  EXPECT_THAT(fields(f.parent, f.codePoint, f.firstChild, f.nextSibling), ElementsAre(-1, -61, -1, 62));
  EXPECT_EQ(image.tableGenerations.at(14).stamp, 1);
  EXPECT_THAT(fields(image.snapshots.at(1).nameId, image.snapshots.at(1).flags), ElementsAre(71, wide(72)));
  const auto& a = image.allocInfo.at(1);
  EXPECT_THAT(fields(a.objectCount, a.byteCount, a.collectedAgeMs), ElementsAre(wide(81), wide(82), wide(83)));
  const auto& g = image.generations.at(1);
  EXPECT_THAT(fields(g.descriptionId, g.uptimeMs), ElementsAre(91, wide(92)));
  EXPECT_EQ(image.property("text"), -101);
  const auto& p = image.telemetry.at(0);
  EXPECT_THAT(p.values, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
  EXPECT_THAT(p.pairs, ElementsAre(Pair(12, 13), Pair(14, 15)));
  const auto& s = p.threadStates.value().at(0);
  EXPECT_THAT(fields(s.trn, s.frame, s.state, s.cpuTimeNs), ElementsAre(111, 112, 113, wide(114)));
  const auto& x = image.exceptions.at(1);
  EXPECT_THAT(fields(x.trn, x.throwFrame, x.catchFrame, x.classNameId, x.count),
              ElementsAre(121, 122, 123, 124, wide(125)));
  EXPECT_THAT(fields(image.events.at(1).table, image.events.at(1).eventId), ElementsAre(131, 132));
  EXPECT_THAT(image.events.at(1).slots, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12));
  EXPECT_THAT(fields(image.codePoints.at(1).method, image.codePoints.at(1).line), ElementsAre(141, 142));
  EXPECT_EQ(image.callCounts.at(1).count, wide(151));
  EXPECT_THAT(fields(image.allocPoints.at(1).codePoint, image.allocPoints.at(1).classNameId), ElementsAre(161, 162));
  EXPECT_EQ(image.allocObjectCounts.at(1).count, wide(171));
}

// A reader that only ever gets increments must end up with what a plain map holds.
TEST_P(TableFormatTest, IncrementsFollowAModel) {
  ScopedDatabase db;
  std::map<int, int64_t> model;
  std::mt19937 random(7);
  for (int step = 1; step <= 20000; step++) {
    const unsigned choice = random() % 1000;
    const auto victim = model.lower_bound(static_cast<int>(random() % 3000));
    if (choice < 550) {
      EXPECT_TRUE(model.emplace(db->myMonitorTable.addRow({.myCount = step}), step).second);
    } else if (choice < 750 && victim != model.end()) {
      db->myMonitorTable.changeRow(victim->first).myCount = victim->second = -step;
    } else if (choice < 990 && victim != model.end()) {
      db->myMonitorTable.deleteRow(victim->first);
      db->myMonitorTable.deleteRow(victim->first);
      model.erase(victim);
    } else if (choice == 990 && step % 4 == 0) {
      db->clearTable(Table::Monitors);
      model.clear();
    } else if (choice > 990) {
      std::map<int, int64_t> seen;
      for (const auto& [index, row] : db.image(GetParam()).monitors) seen[index] = row.count;
      ASSERT_EQ(seen, model) << "step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, TableFormatTest, testing::Values(ByteOrder::Big, ByteOrder::Little));

TEST(DBTableTest, WritesOnlyWhatIsNewerThanTheReadersStamp) {
  ScopedDatabase db;
  auto& table = db->myCodePointTable;
  EXPECT_THAT(written(table, 0), ElementsAre(0, 0, 0, 0));

  table.addRow({.myMethod = 1});
  table.addRow({.myMethod = 2});
  db->advanceModificationStamp();
  table.deleteRow(2);
  table.changeRow(300) = {2, 0x01020304, 9};

  EXPECT_THAT(written(table, 1),
              testing::ElementsAreArray<uint8_t>({0, 0, 0, 2,                           // rows
                                                  0, 0, 0, 2,  0xff, 0xff, 0xff, 0xfe,  // deleted
                                                  0, 0, 1, 44, 0,    0,    0,    2,    1, 2, 3, 4, 0, 0, 0, 9}));
  EXPECT_EQ(written(table, 0).at(3), 3);
  EXPECT_THAT(written(table, 2), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(table.addRow({}), 2);
}

TEST(DBTableTest, ReportsRisingProgressWithinItsShare) {
  LogCapture log;
  ScopedDatabase db;
  for (int i = 0; i < 4; i++) db->myFrameTable.addRow({});
  Progress progress(Progress::NO_SOCKET, true);
  progress.updateProgress(10);
  MemoryWriter out(ByteOrder::Big);
  db->myFrameTable.writeTable(out, 0, 10, 20, &progress);
  EXPECT_THAT(log.text(), ContainsRegex("progress: 10\n[^\n]*progress: 12\n[^\n]*progress: 15\n[^\n]*progress: 17\n$"));
}

TEST(DBTableTest, GrowsToJustCoverAnIndexAndNeverMovesARow) {
  ScopedDatabase db;
  auto& table = db->myFrameTable;
  const FrameRecord* first = &table.changeRow(1);
  EXPECT_EQ(table.getRecordModificationStamp(table.getEndIndex()), 0);
  EXPECT_EQ(table.getRecordPtr(2, false), nullptr);

  table.setRecordModificationStamp(5000, 4);
  EXPECT_EQ(table.getEndIndex(), 5120);
  table.changeRow(5120);
  EXPECT_EQ(table.getEndIndex(), 5376);
  EXPECT_EQ(table.findRow(1), first);
  EXPECT_EQ(table.getRecordModificationStamp(5000), 4);
  EXPECT_EQ(table.getRow(5000).myParent, -1);

  table.addRow({});
  table.clearTable();
  EXPECT_EQ(table.findRow(1), nullptr);
  EXPECT_EQ(table.getEndIndex(), 5376);
  EXPECT_EQ(table.newRecordIndex(), 1);
}

TEST(DBTableTest, MisuseIsAnInternalError) {
  EXPECT_THROW(requireDB(), ZFXRuntimeException);
  EXPECT_THROW(DB(0), ZFXRuntimeException);
  ScopedDatabase db;
  MemoryWriter out(ByteOrder::Big);
  EXPECT_THROW(db->myFrameTable.writeTable(out, 0, 0, 0, nullptr), ZFXRuntimeException);
  EXPECT_THROW(db->myFrameTable.getRecordPtr(-1, false), ZFXRuntimeException);
  EXPECT_THROW(db->myFrameTable.setRecordModificationStamp(-1, 1), ZFXRuntimeException);
  EXPECT_THROW(db->myTelemetryTable.setRecordModificationStamp(0, 1), ZFXRuntimeException);
  EXPECT_EQ(r_abs(INT_MIN), INT_MIN);
}

TEST(TelemetryTableTest, KeepsTheLastPointsAndNeverReusesANumber) {
  ScopedDatabase db(3);
  for (int i = 0; i < 5; i++) {
    TelemetryRecord& point = db->myTelemetryTable.add();
    point.myValues[0] = i;
    // What the first points hold must not show in the later ones that take their slots.
    point.myHasThreadStates = i < 3;
    if (i < 2) {
      point.myValues.resize(14);
      point.myThreadStates.push({});
    }
  }
  EXPECT_EQ(db->myTelemetryTable.getRecordModificationStamp(1), 0);
  EXPECT_THAT(db.send()[TableId::Telemetry].changed, ElementsAre(2, 3, 4));
  const TableImage& image = db.image();
  EXPECT_THAT(image.telemetry.at(2).threadStates.value(), IsEmpty());
  EXPECT_FALSE(image.telemetry.at(4).threadStates);
  EXPECT_THAT(image.telemetry.at(4).pairs, IsEmpty());
  EXPECT_EQ(image.telemetry.at(4).values[0], 4);

  db->clearTelemetry();
  EXPECT_THAT(written(db->myTelemetryTable, 0), ElementsAre(0, 0, 0, 0));
  db->myTelemetryTable.add();
  EXPECT_THAT(db.image().telemetry, ElementsAre(Pair(5, testing::_)));
  EXPECT_EQ(image.property("zfx.telemetry.new.start.index"), 5);
}

TEST(DBTest, StampsAPropertyOnlyWhenItsValueChanges) {
  ScopedDatabase db;
  const int nameId = db->setProperty("a", 1);
  db->setProperty("b", 0);
  EXPECT_THAT(db.send()[TableId::Properties].changed, ElementsAre(1, 2));

  EXPECT_EQ(db->setProperty("a", 1), nameId);
  db->setProperty("b", 2);
  EXPECT_THAT(db.send()[TableId::Properties].changed, ElementsAre(2));
  EXPECT_EQ(db.image().property("b"), 2);
  EXPECT_EQ(db->findPropertyRecordIndex(nameId), 1);
  EXPECT_EQ(db->findPropertyRecordIndex(999), -1);
}

TEST(DBTest, LogsItsSessionId) {
  LogCapture log;
  ScopedDatabase db;
  const int64_t pid = getpid();
  EXPECT_THAT(
      log.text(),
      HasSubstr(concat("session_id: ", db->sessionId(), " (", db->sessionId() ^ pid << 32, ',', pid, ")\n").c_str()));
}

TEST(DBTest, ReportsItsMemory) {
  ScopedDatabase db(3);
  EXPECT_THAT(db->getStatistics().c_str(),
              HasSubstr("total=0 with_excess=0\n   myValues length: total=0 avg=0 max=0\n"));

  for (const char* text : {"a", "bc", "def"}) StringPool::getStrIDImpl(text);
  for (int i = 0; i < 5; i++) db->myTelemetryTable.add();
  db->myEventTable.addRow({0, 32, 1, {1, 2}});
  db->myEventTable.addRow({0, 32, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});

  const std::string report = db->getStatistics().c_str();
  const size_t stringBytes = 5 * sizeof(void*) + 256 * sizeof(StringRecord);
  EXPECT_THAT(report,
              testing::StartsWith("string               records=       3/       0 -     1280 allocated=0 MB (=" +
                                  std::to_string(stringBytes) + " bytes)\nthread "));
  EXPECT_THAT(report, HasSubstr("\nmethod               records=       0/       0 - 10486016 "));
  EXPECT_THAT(report, HasSubstr("\ntele                 records=       3/       2 -        5 "));
  EXPECT_THAT(report, HasSubstr(" bytes)\n   counted records: total=2 with_excess=1\n"
                                "   myValues length: total=14 avg=7 max=12\n"
                                "   myValues bytes: total=0 MB (=128 bytes) avg=64 max=84\ncode_point "));
  EXPECT_THAT(report, HasSubstr("\n\ntelemetryLimit=3\n\nString bodies: 0 MB (=6 bytes)\nTFI: 0 MB (=" +
                                std::to_string(11 * sizeof(void*)) + " bytes)\n\nTotal size: 0 MB (="));

  // The total is the sum of every other figure but that of the event values.
  int64_t sum = -128;
  const size_t totalAt = report.rfind("(=");
  for (size_t at = report.find("(="); at != totalAt; at = report.find("(=", at + 1))
    sum += std::stoll(report.substr(at + 2));
  EXPECT_EQ(std::stoll(report.substr(totalAt + 2)), sum);
  EXPECT_STREQ(formatBytes(int64_t{5} << 30).c_str(), "5120 MB (=5368709120 bytes)");
}

}  // namespace
