/*
 * Runs small programs with the class loading probe switched on and checks the rows it leaves in
 * their snapshots. The helpers keep only the rows of the program's own Guest classes, as the JVM
 * loads many others, and shorten each to a string, in the order of the table. The tests compare
 * these histories whole, so an extra row fails as well as a missing one.
 */
#include <gmock/gmock.h>

#include "support/Jvm.h"
#include "support/Snapshot.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::string PROBE = "com.quorvex.probes.builtin.ClassLoading";

std::vector<TableImage::Event> guestRowsOf(const Snapshot& snapshot) {
  std::vector<TableImage::Event> rows = snapshot.eventsOf("Class Loading");
  std::erase_if(rows, [](const auto& row) { return !row.text("Class").starts_with("rows.Loading$Guest"); });
  return rows;
}

// "1 loaded" for the class Guest1.
std::vector<std::string> historyOf(const Snapshot& snapshot) {
  std::vector<std::string> history;
  for (const auto& row : guestRowsOf(snapshot)) {
    // Keeps only the last character of the name, so Guest numbers need a single digit. The
    // parentheses make a string first; two chars would add up to an int.
    history.push_back(row.text("Class").back() + (' ' + row.text("Loaded or Unloaded")));
  }
  return history;
}

TEST(ClassLoadingProbe, RecordsLoadsWithTheirStacksAndUnloadsWithout) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("probe_on=" + PROBE).run("rows.Loading", {"loadsAndUnloads"}));
  const Snapshot snapshot = snapshotOf(jvm);
  // Also guards the indexes up to rows[2] below.
  ASSERT_THAT(historyOf(snapshot), ElementsAre("1 loaded", "2 loaded", "1 unloaded"));

  const auto rows = guestRowsOf(snapshot);
  EXPECT_EQ(snapshot.threadName(rows[0].number("thread")), "main");
  EXPECT_TRUE(snapshot.stack(rows[0].number("frame")).contains("rows.Loading.load"));
  // An unload has neither a thread nor a stack, which the row expresses by zeros.
  EXPECT_EQ(rows[2].number("thread"), 0);
  EXPECT_EQ(rows[2].number("frame"), 0);
  EXPECT_GT(rows[2].number("uptime_ns"), rows[1].number("uptime_ns"));

  // The program has registered the probe a second time.
  EXPECT_EQ(std::ranges::count_if(snapshot.eventTableDescriptions,
                                  [](const auto& table) { return table.second.starts_with("Class Loading\n"); }),
            1);
}

TEST(ClassLoadingProbe, DropsWhatHappensWhileItIsOff) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("probe_on=" + PROBE).run("rows.Loading", {"switchedOff"}));
  EXPECT_THAT(historyOf(snapshotOf(jvm)), ElementsAre("1 loaded", "2 loaded"));
}

TEST(ClassLoadingProbe, InAutoModeItsRowsComeAndGoWithTheCpuData) {
  Jvm jvm;
  ASSERT_TRUE(jvm.agent("probe_auto=" + PROBE).run("rows.Loading", {"automatic"}));
  std::vector<std::vector<std::string>> histories;
  for (const Snapshot& snapshot : snapshotsOf(jvm)) histories.push_back(historyOf(snapshot));

  // One history for each snapshot. No row appears twice, as the rows are cleared in between, and
  // Guest2 is in none of them.
  EXPECT_THAT(histories, ElementsAre(ElementsAre("1 loaded"), ElementsAre("3 loaded"), ElementsAre("4 loaded")));
  EXPECT_THAT(jvm.log(), HasSubstr("Events from Auto probes cleared:\n"));
  EXPECT_THAT(jvm.log(), HasSubstr(" Class Loading\n"));
  EXPECT_THAT(jvm.log(), HasSubstr("No probes with activity mode 'Auto' found - nothing to retransform"));
}

}  // namespace
