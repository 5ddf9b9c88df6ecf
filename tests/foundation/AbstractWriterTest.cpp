#include "foundation/AbstractWriter.h"

#include <gmock/gmock.h>

#include <numeric>

#include "foundation/Logger.h"
#include "support/MemoryWriter.h"

namespace {

using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

TEST(AbstractWriter, EncodesEveryKindOfValueInBothByteOrders) {
  struct Case {
    void (*write)(AbstractWriter&);
    Bytes bigEndian;
  };
  const Case cases[] = {
      {[](AbstractWriter& w) { w.writeByte(0x1FE); }, {0xFE}},
      {[](AbstractWriter& w) { w.writeShort(-2); }, {0xFF, 0xFE}},
      {[](AbstractWriter& w) { w.writeInt(0x01020304); }, {1, 2, 3, 4}},
      {[](AbstractWriter& w) { w.writeLong(0x0102030405060708); }, {1, 2, 3, 4, 5, 6, 7, 8}},
      {[](AbstractWriter& w) { w.writeFloat(1); }, {0x3F, 0x80, 0, 0}},
      {[](AbstractWriter& w) { w.writeDouble(-2); }, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {[](AbstractWriter& w) { w.writeOID(0x0102030405060708); }, {5, 6, 7, 8}},
      {[](AbstractWriter& w) { w.writeString(nullptr); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {[](AbstractWriter& w) { w.writeString(""); }, {0, 0, 0, 0}},
      {[](AbstractWriter& w) { w.writePrimitive(0x1FF, 'B'); }, {0xFF}},
      {[](AbstractWriter& w) { w.writePrimitive(0x010203, 'C'); }, {2, 3}},
      {[](AbstractWriter& w) { w.writePrimitive(0x7F800001, 'F'); }, {0x7F, 0x80, 0, 1}},
      {[](AbstractWriter& w) { w.writePrimitive(1, 'D'); }, {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    MemoryWriter big(ByteOrder::Big), little(ByteOrder::Little);
    c.write(big);
    c.write(little);
    EXPECT_EQ(big.bytes(), c.bigEndian);
    EXPECT_EQ(little.bytes(), Bytes(c.bigEndian.rbegin(), c.bigEndian.rend()));
  }

  MemoryWriter wide(ByteOrder::Big, 8, ObjectIdSize::Long);
  wide.writeOID(0x0102030405060708);
  wide.writeString(RString("a\0b", 3));
  EXPECT_THAT(wide.bytes(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 3, 'a', 0, 'b'));
}

TEST(AbstractWriter, OnlyBytesFillTheBufferCompletely) {
  MemoryWriter writer(ByteOrder::Big, 8);
  writer.writeInt(1);
  writer.writeInt(2);
  EXPECT_THAT(writer.flushSizes(), ElementsAre(4));
  writer.writeZeros(4);
  EXPECT_THAT(writer.flushSizes(), ElementsAre(4));
  writer.writeByte(3);
  EXPECT_THAT(writer.flushSizes(), ElementsAre(4, 8));
}

TEST(AbstractWriter, ArraysAreWrittenAndFlushedLikeSingleValues) {
  Bytes elements(8 * 50);
  std::iota(elements.begin(), elements.end(), 0);
  for (const char type : std::string("ZBCSIFJD")) {
    for (const int capacity : {1, 8, 9, 16, 21, 1000}) {
      for (const ByteOrder order : {ByteOrder::Big, ByteOrder::Little}) {
        MemoryWriter bulk(order, capacity), single(order, capacity);
        bulk.writeByte(7);
        single.writeByte(7);
        bulk.writePrimitives(elements.data(), type, 50);
        bulk.writePrimitives(nullptr, type, -1);
        for (size_t i = 0, size = getPrimitiveSize(type); i < 50; i++) {
          int64_t value = 0;
          std::memcpy(&value, &elements[i * size], size);
          single.writePrimitive(value, type);
        }
        EXPECT_EQ(bulk.bytes(), single.bytes()) << type << capacity;
        EXPECT_EQ(bulk.flushSizes(), single.flushSizes()) << type << capacity;
      }
    }
  }
}

TEST(AbstractWriter, RefusesTypesThatAreNotPrimitive) {
  MemoryWriter writer(ByteOrder::Big);
  EXPECT_THROW(writer.writePrimitive(0, 'L'), ZFXRuntimeException);
  EXPECT_THROW(writer.writePrimitives(nullptr, 'V', 0), ZFXRuntimeException);
}

}  // namespace
