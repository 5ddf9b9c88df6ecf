#include <gmock/gmock.h>

#include <set>

#include "db/CodePointStorage.h"
#include "db/EventTableOperations.h"
#include "db/RMethod.h"
#include "db/StringPool.h"
#include "db/TelemetryHelper.h"
#include "support/LogCapture.h"
#include "support/ScopedDatabase.h"

using testing::ContainsRegex;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

class RegistriesTest : public testing::Test {
 protected:
  static int intern(const RString& text) { return StringPool::getStrIDImpl(text); }

  static int method(const RString& name, const RString& className = "a.B", bool isNative = false) {
    return RMethod::getByName(className, name, "()", "void", "", isNative);
  }

  void addGarbage(int count) {
    for (int i = 0; i < count; i++) intern(concat("garbage ", garbageCount++));
  }

  LogCapture log;
  ScopedDatabase db;
  LockHolder lock{&ourLock};
  int garbageCount = 0;
};

TEST_F(RegistriesTest, InternsATextOnceAndLogsAPinOnce) {
  EXPECT_EQ(StringPool::getStrIDImpl(nullptr, true), 0);
  EXPECT_EQ(StringPool::getText(0), nullptr);
  const int id = intern("once");
  EXPECT_EQ(StringPool::getStrIDImpl("once", true), id);
  EXPECT_EQ(StringPool::getStrIDImpl("once", true), id);
  EXPECT_STREQ(StringPool::getText(id), "once");
  EXPECT_EQ(db.image().strings.size(), 1u);
  EXPECT_THAT(log.text(), ContainsRegex("session_id[^\n]*\n[^\n]*SP: pin once\n$"));
}

TEST_F(RegistriesTest, CollectionKeepsExactlyWhatIsInUse) {
  std::set<std::string> kept;
  const auto keep = [&](const char* text) { return intern(kept.insert(text).first->c_str()); };
  db->myThreadTable.addRow({.myNameId = keep("thread"), .myGroupNameId = keep("group")});
  db->myMethodTable.changeRow(9'000'000) = {1, keep("name"), keep("()"), keep("class"), keep("void"), keep("B.java")};
  db->myMonitorTable.addRow({.myClassNameId = keep("monitor")});
  db->myInstanceCountTable.addRow({.myClassNameId = keep("instance")});
  keep("snapshot");
  addSnapshotInfo("snapshot", 0x1011);
  db->myGenerationTable.addRow({.myDescriptionId = keep("generation")});
  keep("property");
  db->setProperty("property", keep("value"));
  db->myPropertiesTable.addRow({.myValue = -7});
  db->myPropertiesTable.addRow({.myValue = 1 << 30});
  db->myExceptionTable.addRow({.myClassNameId = keep("exception")});
  db->myAllocPointTable.addRow({.myClassNameId = keep("allocated")});
  TelemetryRecord& point = db->myTelemetryTable.add();
  point.myValues[11] = intern("a fixed telemetry value");
  point.myValues.append({{keep("key"), keep("pair value")}});
  keep("tele.name");
  keep("pinned");
  StringPool::getStrIDImpl("pinned", true);

  const int table = db->createEventTableByDescription("T\n4\nuptime_ns\n1\nText\n2\nClass\n4\nCount\n0\n");
  playSetEventTableInt32Column(lock, table, 1, 1, keep("text column"));
  playSetEventTableInt32Column(lock, table, 1, 2, keep("class column"));
  playSetEventTableInt32Column(lock, table, 1, 3, intern("an int column"));
  playSetEventTableInt32Column(lock, table, 2, 1, intern("a deleted row"));
  playDeleteEventTableRow(lock, table, 2);

  addGarbage(10000);
  db.send();
  StringPool::collectGarbageStrings(lock);

  std::set<std::string> left;
  for (const auto& [id, row] : db.image().strings) left.insert(row.text.value());
  EXPECT_EQ(left, kept);
  EXPECT_THAT(log.text(), ContainsRegex("SP: gc #0 10003 ms=[0-9]+ sz=" + std::to_string(kept.size()) + " p=1 t=1\n"));
  EXPECT_EQ(db.image().snapshots.at(1).flags, 0x1011);

  // A freed text is new again, and takes the id that was freed last.
  const int reused = intern("garbage 0");
  EXPECT_EQ(reused, static_cast<int>(kept.size()) + 10003);
  EXPECT_EQ(db.image().text(reused), "garbage 0");
}

TEST_F(RegistriesTest, CollectionWaitsForALargePoolThatHasGrown) {
  for (int i = 0; i < 9999; i++) intern(concat("tele.", i));
  StringPool::collectGarbageStrings(lock);
  EXPECT_THAT(log.text(), Not(HasSubstr("SP: gc")));

  addGarbage(1);
  StringPool::collectGarbageStrings(lock);
  EXPECT_THAT(log.text(), HasSubstr("SP: gc #0 1 "));

  addGarbage(1999);
  StringPool::collectGarbageStrings(lock);
  addGarbage(1);
  StringPool::collectGarbageStrings(lock);
  EXPECT_THAT(log.text(), HasSubstr("SP: gc #1 2000 "));
}

TEST_F(RegistriesTest, InitMethodsAndOrdinaryOnesFillBlocksOfTheirOwn) {
  EXPECT_EQ(method("<init>"), 1);
  EXPECT_EQ(method("<<init>>"), 4096);
  EXPECT_EQ(method("<<init>>x"), 2);
  EXPECT_EQ(method("<init>"), 1);
  EXPECT_EQ(RMethod::getByName("a.B", "<init>", "()", "void", "B.java", false), 3);

  for (int id = 4; id < 4096; id++) ASSERT_EQ(method(concat('m', id)), id);
  EXPECT_EQ(method("next"), 8192);
  for (int id = 4097; id < 8192; id++) ASSERT_EQ(method("<<init>>", concat('C', id)), id);
  EXPECT_EQ(method("<<init>>", "Next"), 12288);

  const auto read = db.image().method(3);
  EXPECT_THAT((std::array{read.className, read.name, read.parameters, read.returnType, read.sourceFile}),
              ElementsAre("a.B", "<init>", "()", "void", "B.java"));
}

TEST_F(RegistriesTest, AMethodsFlagsFollowFromItsNames) {
  const std::pair<int, int> cases[] = {
      {method("run"), 0},
      {method("run", "com.quorvex.runtime.Callback"), 0x1},
      {method("run", "com.quorvex.runtime.Callback$1"), 0},
      {method("$$ZFX$$read", "a.B", true), 0x801},
      {method("onUncaughtException"), 0x40},
      {method("onExited"), 0},
      {method("invokeExact"), 0x1000},
      {method("dispatch"), 0x1000},
      {method("reinvoke"), 0},
  };
  const TableImage& image = db.image();
  for (const auto& [id, flags] : cases) EXPECT_EQ(image.method(id).flags, flags) << image.method(id).qualifiedName();

  RMethod::ourOnMethodAdded = [](DB*, MethodRecord* row) { RMethod::changeFlags(*row, METHOD_WALL_TIME); };
  const int filtered = method("onExit");
  RMethod::ourOnMethodAdded = nullptr;
  EXPECT_EQ(db.image().method(filtered).flags, 0x44);

  RMethod::changeFlags(*db->myMethodTable.findRow(filtered), METHOD_WALL_TIME, METHOD_NATIVE);
  EXPECT_THAT(db.send()[TableId::Methods].changed, IsEmpty());
  RMethod::changeFlags(*db->myMethodTable.findRow(filtered), 0, METHOD_WALL_TIME);
  EXPECT_EQ(db.image().method(filtered).flags, 0x40);
}

TEST_F(RegistriesTest, ACodePointTakesTheSmallestFormThatFits) {
  const struct {
    int method;
    int line;
    uint32_t expected;
  } cases[] = {
      {5, 0, 5},
      {524288, 0, 524288},
      {5, 10, 0xC0500005},
      {524287, 2047, 0xFFFFFFFF},
      {524288, 10, 0x80000001},
      {5, 2048, 0x80000002},
      {0, 0, 0x80000003},
      {524288, 10, 0x80000001},
  };
  for (const auto& [id, line, expected] : cases) {
    if (id != 0) db->myMethodTable.changeRow(id);
    const int codePoint = CodePointStorage::getCodePoint(id, line);
    EXPECT_EQ(static_cast<uint32_t>(codePoint), expected);
    const auto decoded = CodePointStorage::decode(codePoint);
    const auto read = db.image().codePoint(codePoint);
    EXPECT_THAT((std::array{decoded.method, decoded.line, read.method.id, read.line}), ElementsAre(id, line, id, line));
  }
  EXPECT_EQ(CodePointStorage::getCodePoint(5, -1), 5);
}

}  // namespace
