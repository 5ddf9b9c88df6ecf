#include "foundation/DataOutput.h"

#include <gmock/gmock.h>

TEST(DataOutput, AppendsMostSignificantByteFirst) {
  const unsigned char run[] = {9, 8};
  RVector<unsigned char> bytes{42};
  DataOutput out(bytes);
  out.writeUnsignedByte(0x1FF);
  out.writeUnsignedShort(-2);
  out.writeLong(0x01020304'F5060708);
  out.writeIntLE(0x01020304);
  out.write(run, 2);
  out.write(run, 0);
  EXPECT_THROW(out.write(nullptr, 0), ZFXRuntimeException);
  EXPECT_THROW(out.write(run, -1), ZFXRuntimeException);
  EXPECT_THAT(bytes, testing::ElementsAre(42, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4, 0xF5, 6, 7, 8, 4, 3, 2, 1, 9, 8));
}
