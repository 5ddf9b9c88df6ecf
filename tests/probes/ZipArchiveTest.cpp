#include "probes/ZipArchive.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "support/BuildInfo.h"
#include "support/ZipWriter.h"

namespace {

using namespace std::string_literals;

ZipHandle openBytes(const std::string& bytes, const char* password = nullptr) {
  return ZipHandle(OpenZip(bytes.data(), bytes.size(), password));
}

ZIPENTRY recordOf(const ZipHandle& zip, int index) {
  ZIPENTRY entry;
  EXPECT_EQ(GetZipItem(zip.get(), index, &entry), ZipResult::Ok) << index;
  return entry;
}

std::optional<std::string> contentOf(const ZipHandle& zip, int index) {
  ZIPENTRY entry;
  RVector<unsigned char> bytes;
  if (GetZipItem(zip.get(), index, &entry) != ZipResult::Ok) return std::nullopt;
  if (!unzipEntryToVector(zip.get(), entry.unc_size, index, &bytes)) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

std::string someText(size_t size) {
  std::mt19937 random(size);
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>('a' + random() % 7);
  return text;
}

TEST(ZipArchive, ReadsWhatTheJarToolPacked) {
  const ZipHandle zip(OpenZip(build::PROGRAMS.c_str(), nullptr));
  size_t classes = 0;
  for (int i = 0; i < recordOf(zip, ZIP_ENTRY_COUNT).index; i++) {
    const std::string name = recordOf(zip, i).name;
    if (!name.ends_with(".class")) continue;
    classes++;
    EXPECT_TRUE(contentOf(zip, i) == contentsOf(build::PROGRAM_CLASSES / name)) << name;
  }
  EXPECT_EQ(classes, filesIn(build::PROGRAM_CLASSES, ".class").size());
}

TEST(ZipArchive, EntriesOfAnySizeComeBackInAnyOrderAlsoBehindAPrefix) {
  std::vector<ZipItem> items;
  for (const size_t size : {0, 1, 1023, 1024, 1025, 2048, 100'000}) {
    for (const bool isDeflated : {false, true}) items.push_back({"entry", someText(size), isDeflated});
  }
  for (const std::string& bytes : {zipOf(items), "#!/bin/sh\nexec java -jar $0\n" + zipOf(items)}) {
    const ZipHandle zip = openBytes(bytes);
    for (size_t step = 0; step < 2 * items.size(); step++) {
      const int index = static_cast<int>(step * 5 % items.size());
      EXPECT_TRUE(contentOf(zip, index) == items[index].content) << index;
    }
  }
}

TEST(ZipArchive, AnEntryGoesOnWhereItStoppedUntilAnotherCallIntervenes) {
  const std::string bytes = zipOf({{"a", "0123456789"}, {"b", "x"}});
  const ZipHandle zip = openBytes(bytes);
  const auto next = [&](ZipResult expected) {
    char buffer[4];
    unsigned produced = 0;
    EXPECT_EQ(UnzipItem(zip.get(), 0, buffer, sizeof(buffer), &produced), expected);
    return std::string(buffer, produced);
  };
  EXPECT_EQ(next(ZipResult::More), "0123");
  EXPECT_EQ(next(ZipResult::More), "4567");
  recordOf(zip, 1);
  EXPECT_EQ(next(ZipResult::More), "0123");
  EXPECT_EQ(next(ZipResult::More), "4567");
  EXPECT_EQ(next(ZipResult::Ok), "89");
  EXPECT_EQ(next(ZipResult::More), "0123");
}

TEST(ZipArchive, AnEntryThatLiesAboutItsSizeOrChecksumFails) {
  // The fields' offsets in the local header; in the central directory they lie two bytes further on.
  constexpr size_t CRC = 14;
  constexpr size_t SIZE = 22;
  const std::pair<size_t, int> lies[] = {{CRC, 1},      {SIZE, 1},        {SIZE, -1},
                                         {SIZE + 2, 1}, {SIZE + 3, 0x7f}, {SIZE + 3, 0x80}};
  for (const bool isDeflated : {false, true}) {
    for (const auto& [field, change] : lies) {
      std::string bytes = zipOf({{"liar", someText(3000), isDeflated}, {"honest", "text"}});
      for (const size_t at : {field, bytes.find("PK\1\2") + 2 + field})
        bytes[at] = static_cast<char>(bytes[at] + change);
      const ZipHandle zip = openBytes(bytes);
      EXPECT_EQ(contentOf(zip, 0), std::nullopt) << isDeflated << ' ' << field << ' ' << change;
      EXPECT_EQ(contentOf(zip, 1), "text");
    }
  }
}

TEST(ZipArchive, RecordsCarryNamesModesAndTimes) {
  const std::string bytes = "prefix" + zipOf({
                                           {.name = std::string(2000, 'n'), .attributes = 0x10},
                                           {.name = "dos", .attributes = 0x81a40001},
                                           {.name = "unix", .madeOnHost = 3, .attributes = 0x81a40011},
                                           {.name = "stamped", .localExtraField = "ab\1\0xUT\11\0\5\1\2\0\0\7\0\0\0"s},
                                           {.name = "cut", .localExtraField = "UT\377\377\7\11\0\0\0\1"s},
                                       });
  const ZipHandle zip = openBytes(bytes);
  EXPECT_EQ(recordOf(zip, 0).name, std::string(1023, 'n'));
  EXPECT_EQ(recordOf(zip, 0).attr, 0x4000u);
  EXPECT_EQ(recordOf(zip, 1).attr, 0x8124u);
  EXPECT_EQ(recordOf(zip, 2).attr, 0x81a4u);

  tm date{};
  strptime("2020-02-03 04:05:06", "%F %T", &date);
  date.tm_isdst = -1;
  const auto written = static_cast<uint32_t>(mktime(&date));
  const auto timesOf = [&](int index) {
    const ZIPENTRY entry = recordOf(zip, index);
    return std::tuple(entry.mtime, entry.atime, entry.ctime);
  };
  EXPECT_EQ(timesOf(1), std::tuple(written, written, written));
  EXPECT_EQ(timesOf(3), std::tuple(0x201u, written, 7u));
  EXPECT_EQ(timesOf(4), std::tuple(9u, written, written));
}

TEST(ZipArchive, AnEncryptedEntryIsNotReadWithoutItsPassword) {
  const std::string bytes = zipOf({{.name = "secret", .content = "text", .password = "right"}, {"open", "plain"}});
  for (const char* password : {"wrong", static_cast<const char*>(nullptr)}) {
    const ZipHandle zip = openBytes(bytes, password);
    EXPECT_EQ(contentOf(zip, 0), std::nullopt);
    EXPECT_EQ(lasterrorU, ZipResult::WrongPassword);
    EXPECT_EQ(contentOf(zip, 1), "plain");
  }
}

TEST(ZipArchive, FailuresHaveTheirCodes) {
  EXPECT_EQ(OpenZip("/no/such.jar", nullptr), nullptr);
  EXPECT_EQ(lasterrorU, ZipResult::NoFile);
  EXPECT_EQ(openBytes("no archive"), nullptr);
  EXPECT_EQ(lasterrorU, ZipResult::NoFile);

  ZIPENTRY entry{.index = 7};
  EXPECT_EQ(GetZipItem(nullptr, ZIP_ENTRY_COUNT, &entry), ZipResult::BadArguments);
  EXPECT_EQ(entry.index, 0);

  std::string bytes = zipOf({{"a", "text"}});
  bytes[0] = 'X';
  const ZipHandle zip = openBytes(bytes);
  EXPECT_EQ(GetZipItem(zip.get(), 0, &entry), ZipResult::Corrupt);
  for (const int index : {-2, 1}) {
    unsigned produced = 0;
    EXPECT_EQ(GetZipItem(zip.get(), index, &entry), ZipResult::BadArguments);
    EXPECT_EQ(UnzipItem(zip.get(), index, entry.name, 1, &produced), ZipResult::BadArguments);
  }
}

TEST(ZipSource, AStreamStartsAtItsPositionAndMustBeAFile) {
  const TempDirectory directory;
  putFile(directory / "file", "skip" + zipOf({{"a", "text"}}));
  using Stream = std::unique_ptr<FILE, int (*)(FILE*)>;
  const Stream file(fopen((directory / "file").c_str(), "rb"), fclose);
  fseek(file.get(), 4, SEEK_SET);

  const ZipHandle zip(new TUnzipHandleData{.reader = TUnzip(nullptr)});
  const Stream device(fopen("/dev/null", "rb"), fclose);
  EXPECT_EQ(zip->reader.Open(device.get(), 0, ZipSourceMode::Stream), ZipResult::CannotSeek);
  EXPECT_EQ(zip->reader.Open(file.get(), 0, ZipSourceMode::Stream), ZipResult::Ok);
  EXPECT_EQ(zip->reader.Open(file.get(), 0, ZipSourceMode::Stream), ZipResult::AlreadyOpen);
  EXPECT_EQ(contentOf(zip, 0), "text");
}

TEST(ZipSource, MemoryIsNeverLeft) {
  ZipResult result{};
  LUFILE* source = lufopen("0123456789", 10, ZipSourceMode::Memory, &result);
  EXPECT_NE(lufseek(source, 11, SEEK_SET), 0);
  EXPECT_NE(lufseek(source, -1, SEEK_CUR), 0);
  EXPECT_EQ(lufseek(source, -5, SEEK_END), 0);
  char buffer[8] = {};
  EXPECT_EQ(lufread(buffer, 2, SIZE_MAX, source), 2u);
  EXPECT_STREQ(buffer, "56789");
  EXPECT_EQ(luftell(source), 10);
  lufclose(source);
}

}  // namespace
