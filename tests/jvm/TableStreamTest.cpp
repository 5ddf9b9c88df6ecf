#include <gmock/gmock.h>

#include "jvm/RequestedJvm.h"

namespace {

using namespace testing;

constexpr const char* COUNTED = "snapshots.Requests$Counted";

class TableStream : public Test, public RequestedJvm {
 protected:
  int rowOf(const std::string& className) const {
    for (const auto& [index, row] : image.instanceCounts) {
      if (image.text(row.classNameId) == className) return index;
    }
    return -1;
  }

  TableImage image;
};

TEST_F(TableStream, SendsOnlyTheRowsThatChanged) {
  agent();
  ask("keep 10");
  EXPECT_THAT(updateImage(image, ALL_TABLES), SizeIs(TABLE_ID_COUNT));
  EXPECT_THAT(image.threads, Not(IsEmpty()));
  const int counted = rowOf(COUNTED);
  EXPECT_EQ(image.instanceCounts.at(counted).instanceCount, 10);

  ask("remember name 3");
  auto changes = updateImage(image, ALL_TABLES);
  EXPECT_THAT(changes[TableId::Snapshots].changed, ElementsAre(1));
  EXPECT_THAT(changes[TableId::Generations].changed, IsEmpty());
  EXPECT_THAT(changes[TableId::InstanceCounts].changed, Not(Contains(counted)));

  ask("keep 0");
  changes = updateImage(image, 1 << static_cast<int>(TableId::InstanceCounts) | 1 << 25);
  EXPECT_THAT(changes, ElementsAre(Key(TableId::InstanceCounts)));
  EXPECT_EQ(image.instanceCounts.at(counted).instanceCount, 0);

  EXPECT_THAT(updateImage(image, 0), IsEmpty());

  // The strings are known; tables without a since-stamp come whole.
  EXPECT_EQ(ask("tables stream " + std::to_string(ALL_TABLES) + " 1000"), OK);
  TableImage fresh;
  readInto(fresh);
  EXPECT_THAT(fresh.strings, IsEmpty());
  EXPECT_THAT(fresh.snapshots, SizeIs(1));
}

TEST_F(TableStream, ALargeAnswerGoesThroughTheSpillFileOrNotAtAll) {
  agent("_request_buf_size=1");
  updateImage(image, ALL_TABLES);
  EXPECT_GT(rowOf("java.lang.String"), 0);
  EXPECT_THAT(log(), HasSubstr("F_B_S_W: " + std::to_string(received().size())));
  EXPECT_THAT(filesIn(tempDirectory(), "_request_buf"), IsEmpty());

  EXPECT_THAT(ask("tablesToNoSocket"), StartsWith("java.lang.RuntimeException: "));

  std::filesystem::rename(tempDirectory(), workDirectory() / "moved");
  EXPECT_EQ(ask("tables stream 1"), "java.lang.RuntimeException: Failed to create temp file");
  EXPECT_EQ(received(), "");
  std::filesystem::rename(workDirectory() / "moved", tempDirectory());
}

}  // namespace
