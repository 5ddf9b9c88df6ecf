#include "support/ThreadFixture.h"
#include "threads/CountingSupport.h"

namespace {

using Counting = ThreadFixture;

// Stands in for a Java half that can reach native memory.
void allowCounting() {
  JNINativeInterface_ functions{};
  functions.GetStaticMethodID = [](JNIEnv* env, jclass, const char*, const char*) {
    return reinterpret_cast<jmethodID>(env);
  };
  functions.CallStaticBooleanMethodV = [](JNIEnv*, jclass, jmethodID, va_list) -> jboolean { return JNI_TRUE; };
  functions.ExceptionCheck = [](JNIEnv*) -> jboolean { return JNI_FALSE; };
  functions.ExceptionOccurred = [](JNIEnv*) -> jthrowable { return nullptr; };
  JNIEnv env{&functions};
  ASSERT_TRUE(CountingSupportBase::ensureUnsafeCreated(NoLock(), &env));
}

TEST_F(Counting, ReplicasAreSummedAndOnlyMovedCountersStampTheirRows) {
  allowCounting();
  const LockHolder lock(&ourLock);
  const auto& table = ourDB->myCallCountTable;
  const auto counter = [](int index) { return CallCounting::getCounterPtrImpl(index, CallCounting::ourCounterBlocks); };

  *counter(10000) += int64_t{1} << 40;
  for (int trn = 0; trn < 9; trn++) CallCounting::increment(counter(4095), trn);
  CallCounting::applyCounts(lock);
  EXPECT_EQ(table.getRow(10000).myTotal, int64_t{1} << 40);
  EXPECT_EQ(table.getRow(4095).myTotal, 9);
  EXPECT_EQ(table.findRow(4094), nullptr);
  EXPECT_EQ(table.findRow(4096), nullptr);

  CallCounting::increment(counter(4095), 1);
  clearCpuDataImpl(lock);
  ourDB->advanceModificationStamp();
  CallCounting::increment(counter(4095), 2);
  CallCounting::applyCounts(lock);
  EXPECT_THAT(table.getRow(4095), testing::FieldsAre(ourDB->modificationStamp(), 11, 10));
  EXPECT_THAT(table.getRow(10000),
              testing::FieldsAre(ourDB->modificationStamp() - 1, int64_t{1} << 40, int64_t{1} << 40));
}

}  // namespace
