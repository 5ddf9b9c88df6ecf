#include "support/ByteReader.h"

std::span<const uint8_t> ByteReader::readBytes(size_t count) {
  if (count > remaining()) {
    fail(std::to_string(count) + " bytes wanted, " + std::to_string(remaining()) + " left");
  }
  myPosition += count;
  return myBytes.subspan(myPosition - count, count);
}

int32_t ByteReader::readCount() {
  const int32_t count = readInt();
  if (count < 0) {
    fail("negative count " + std::to_string(count));
  }
  return count;
}

std::string ByteReader::readString() {
  const auto bytes = readBytes(readCount());
  return {bytes.begin(), bytes.end()};
}

std::optional<std::string> ByteReader::readOptionalString() {
  if (ByteReader(*this).readInt() == -1) {
    readInt();
    return std::nullopt;
  }
  return readString();
}

void ByteReader::fail(const std::string& problem) const {
  throw FormatError(problem + " at offset " + std::to_string(myPosition));
}

uint64_t ByteReader::readUnsigned(size_t width) {
  const auto bytes = readBytes(width);
  uint64_t value = 0;
  for (size_t i = 0; i < width; i++) {
    value = value << 8 | bytes[myOrder == Order::BigEndian ? i : width - 1 - i];
  }
  return value;
}
