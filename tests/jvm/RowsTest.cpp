/*
 * Each test runs a Java scenario in a JVM of its own and compares what the run left behind, be it
 * the snapshot, the log or the printed output, with what is expected. Mostly run() starts a
 * scenario of rows.Rows with the agent and reads the snapshot once that run has returned. The
 * fixture keeps the Jvm, so its log and output can still be checked beside the snapshot.
 */
#include <gmock/gmock.h>

#include <climits>
#include <set>

#include "support/Jvm.h"
#include "support/Snapshot.h"

namespace {

using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

class EventRows : public testing::Test {
 protected:
  // Since this returns a value, a failed run can only be noted with EXPECT_TRUE: googletest's
  // ASSERT macros need a void function. The snapshot is read even then.
  Snapshot run(const char* scenario, const std::string& options = "onexit=snapshot") {
    EXPECT_TRUE(jvm.agent(options).run("rows.Rows", {scenario}));
    return snapshotOf(jvm);
  }

  // Joins three columns so that a row compares as one string; an empty detail still leaves its
  // bar, as in "Profiler|Done|".
  static std::vector<std::string> messagesOf(const Snapshot& snapshot) {
    std::vector<std::string> messages;
    for (const auto& row : snapshot.eventsOf("Message")) {
      messages.push_back(row.text("Category") + '|' + row.text("Message") + '|' + row.text("Detail"));
    }
    return messages;
  }

  Jvm jvm;
};

TEST_F(EventRows, EveryKindOfColumnReachesTheSnapshot) {
  const Snapshot snapshot = run("columns");
  const auto rows = snapshot.eventsOf("Calls");
  ASSERT_THAT(rows, SizeIs(2));

  const auto& closed = rows[0];
  EXPECT_EQ(closed.id, 1);
  EXPECT_EQ(snapshot.threadName(closed.number("thread")), "main");
  EXPECT_EQ(snapshot.stack(closed.number("frame")).names().back(), "rows.Rows.woven");
  EXPECT_GT(closed.number("uptime_ns"), 0);
  EXPECT_GE(closed.number("uptime_ns.end") - closed.number("uptime_ns"), 19'000'000);
  EXPECT_EQ(closed.text("exception_str"), "failed");
  EXPECT_EQ(closed.number("Count"), -7);
  EXPECT_EQ(closed.number("Size"), INT64_MIN + 1);
  // The bytes c3 a9 are the UTF-8 form of one accented letter.
  EXPECT_EQ(closed.text("Name"), "caf\xc3\xa9");

  const auto& open = rows[1];
  EXPECT_EQ(snapshot.stack(open.number("frame")).top(), "rows.Rows.columns");
  // Text columns are read as numbers here too, since an unset one holds 0.
  for (const char* column : {"uptime_ns.end", "exception_str", "Count", "Name"}) EXPECT_EQ(open.number(column), 0);
  EXPECT_THAT(jvm.log(), HasSubstr("table Calls has no int column 99"));
  EXPECT_THAT(snapshot.eventsOf("Brief"), IsEmpty());
}

// Half the writers are virtual threads where the JVM has them. Those have no records, and share one buffer.
TEST_F(EventRows, NoneIsLostOrMixedUpWhileThreadsWriteAndSnapshotsAreTaken) {
  const Snapshot snapshot = run("manyThreads");
  std::set<std::string> names;
  for (const auto& row : snapshot.eventsOf("Calls")) {
    const std::string& name = row.text("Name");
    const std::string writer = name.substr(0, name.find('/'));
    // Compares text, not numbers, so it holds only for one-digit writers: "writer10" would sort
    // before "writer3".
    const bool isVirtual = writer >= "writer3" && testJdkVersion() >= 21;
    // Name repeats what other columns say: "writer2/17" needs Count 17 and the thread writer2, so
    // a row mixed from two writes fails.
    ASSERT_EQ(name, writer + '/' + std::to_string(row.number("Count")));
    const std::string thread = snapshot.threadName(row.number("thread"));
    ASSERT_EQ(thread, isVirtual ? "<unknown>" : writer);
    ASSERT_GE(row.number("uptime_ns.end"), row.number("uptime_ns"));
    ASSERT_TRUE(names.insert(name).second) << name;
  }
  // Names are distinct by now, so 18000 of them mean that no row was lost or doubled.
  EXPECT_THAT(names, SizeIs(6 * 3000));
}

TEST_F(EventRows, AFullTableTakesNoMoreAndIsNamedInTheSnapshot) {
  const Snapshot snapshot = run("limit", "onexit=snapshot,probetablelengthlimit=100");
  EXPECT_THAT(snapshot.eventsOf("Calls"), SizeIs(100));
  EXPECT_EQ(snapshot.textProperty("zfx.full.top.table.names"), "Calls");
}

TEST_F(EventRows, ClearingAlsoTakesTheRowsThatStillWaitInBuffers) {
  const Snapshot snapshot = run("clearing");
  EXPECT_THAT(snapshot.eventsOf("Top"), IsEmpty());
  EXPECT_THAT(snapshot.eventsOf("Below"), SizeIs(1));
  EXPECT_THAT(snapshot.eventsOf("Other"), SizeIs(1));
  // The detail gives the names asked for, then the tables cleared: Below went along unasked, and
  // Missing is only in the first part. The ids are compared too, so a change in their numbering
  // shows here.
  EXPECT_THAT(messagesOf(snapshot),
              ElementsAre("Profiler|Tables cleared|Top\nMissing\n\nActually cleared:\n#32 Top\n#33 Below\n"));
}

TEST_F(EventRows, AnAgentThreadMayAddMessagesButNoOtherRows) {
  const Snapshot snapshot = run("messages");
  EXPECT_THAT(messagesOf(snapshot), ElementsAre("category|message|detail", "Profiler|Done|", "agent|thread|"));
  EXPECT_THAT(snapshot.eventsOf("Calls"), IsEmpty());
}

TEST_F(EventRows, MessagesAreOnlyLoggedWhenNoTableIdIsLeft) {
  EXPECT_EQ(run("noRoomForMessages").findEventTable("Message"), std::nullopt);
  EXPECT_THAT(jvm.log(), HasSubstr("Only: logged"));
}

TEST_F(EventRows, PropertiesAndGenerationsReachTheSnapshot) {
  const Snapshot snapshot = run("propertiesAndGenerations", "");
  EXPECT_EQ(snapshot.textProperty("text"), "second");
  EXPECT_EQ(snapshot.property("none"), 0);
  EXPECT_EQ(snapshot.property("number"), -42);

  EXPECT_THAT(messagesOf(snapshot), ElementsAre("Profiler|Generation advanced|#2: abc"));
  EXPECT_EQ(snapshot.text(snapshot.generations.at(2).descriptionId), "abc");
  // The objects lie on either side of the one advance that was reported.
  EXPECT_EQ(snapshot.heap().staticField("rows.Rows", "early").object().generation, 2);
  EXPECT_EQ(snapshot.heap().staticField("rows.Rows", "late").object().generation, 3);
}

TEST_F(EventRows, BadArgumentsThrowAndTheJvmGoesOn) {
  jvm.allowLoggedErrors();
  run("badArguments");
  // Each also matches an empty list, so the size must be checked with it.
  EXPECT_THAT(linesOf(jvm.out()), AllOf(SizeIs(4), Each("assertion failed in native code; see agent log for detail")));
}

TEST_F(EventRows, TheNativesRefuseAProcessWithoutTheAgent) {
  ASSERT_TRUE(jvm.analysisSide().run("rows.Rows", {"withoutAgent"}));
  EXPECT_THAT(linesOf(jvm.out()), AllOf(SizeIs(15), Each("must run with the profiler agent")));
}

TEST(ObjectMaps, FollowTheirObjectsAndRows) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent().run("rows.ObjectMaps"));
  EXPECT_EQ(snapshotOf(jvm).heap().staticField("rows.ObjectMaps", "first").object().objectMapId, 1);
}

}  // namespace
