#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

// What the readers throw when their input breaks the format.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A cursor over bytes that someone else owns. Reading past the end throws FormatError.
class ByteReader {
 public:
  enum class Order { BigEndian, LittleEndian };

  ByteReader(std::span<const uint8_t> bytes, Order order) : myBytes(bytes), myOrder(order) {}

  uint8_t readByte() { return static_cast<uint8_t>(readUnsigned(1)); }
  int16_t readShort() { return static_cast<int16_t>(readUnsigned(2)); }
  int32_t readInt() { return static_cast<int32_t>(readUnsigned(4)); }
  int64_t readLong() { return static_cast<int64_t>(readUnsigned(8)); }
  std::span<const uint8_t> readBytes(size_t count);

  // An int that must not be negative.
  int32_t readCount();

  // A length and that many bytes. The length -1 stands for no string, which only readOptionalString accepts.
  std::string readString();
  std::optional<std::string> readOptionalString();

  // A reader of just the next bytes, which this reader skips.
  ByteReader readSection(size_t count) { return {readBytes(count), myOrder}; }

  size_t position() const { return myPosition; }
  size_t remaining() const { return myBytes.size() - myPosition; }
  bool atEnd() const { return remaining() == 0; }

  [[noreturn]] void fail(const std::string& problem) const;

 private:
  uint64_t readUnsigned(size_t width);

  std::span<const uint8_t> myBytes;
  Order myOrder;
  size_t myPosition = 0;
};
