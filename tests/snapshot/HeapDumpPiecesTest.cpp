// What no JVM here can be made to report.

#include <gmock/gmock.h>

#include <climits>

#include "snapshot/HeapRecords.h"
#include "snapshot/HeapValues.h"
#include "snapshot/ObjectTags.h"
#include "support/LogCapture.h"
#include "support/MemoryWriter.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr jlong GENERATION_7 = jlong{7} << 32;

TEST(HeapDumpPieces, SizesBeyondAnIntTakeEightBytes) {
  const LogCapture log;
  const auto infoOf = [](jlong size) {
    MemoryWriter writer(ByteOrder::Big);
    writeObjectInfoExt(writer, GENERATION_7, size);
    return writer.bytes();
  };
  EXPECT_THAT(infoOf(0x7FFFFFFF), ElementsAre(0x04, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7));
  EXPECT_THAT(infoOf(0x80000000), ElementsAre(0x0C, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 7));
  EXPECT_THAT(infoOf(-1), ElementsAre(0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7));
  EXPECT_THAT(log.text(), HasSubstr("warning: negative size -1 (as unsigned int: 4294967295)"));
}

TEST(HeapDumpPieces, IndexesDoNotOverflow) {
  int lastIndex = INT_MAX - 1;
  const jlong tag = updateTag(GENERATION_7, &lastIndex);
  EXPECT_EQ(getObjectIndex(tag), INT_MAX);
  EXPECT_EQ(getGeneration(tag), 7);
  EXPECT_THROW(updateTag(0, &lastIndex), ZFXRuntimeException);
}

TEST(HeapDumpPieces, APassWithFewerTicksThanPercentsStillReportsAndNeverOvershoots) {
  Progress progress;
  ProgressHelper helper(progress);
  helper.beginPass(10, 20, 0);
  helper.tick();
  EXPECT_EQ(progress.lastPercent(), 10);

  helper.beginPass(52, 95, 2);
  for (const int expected : {73, 95, 95}) {
    helper.tick();
    EXPECT_EQ(progress.lastPercent(), expected);
  }
}

TEST(HeapDumpPieces, OnlyTheByteOneIsTrue) {
  EXPECT_EQ(jvalueAsLong('Z', {.z = 1}), 1);
  EXPECT_EQ(jvalueAsLong('Z', {.z = 2}), 0);
}

}  // namespace
