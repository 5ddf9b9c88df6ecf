#pragma once

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <string>
#include <vector>

#include "support/Files.h"

struct ZipItem {
  std::string name;
  std::string content = {};
  bool isDeflated = true;
  std::string localExtraField = {};
  uLong madeOnHost = 0;
  uLong attributes = 0;
  const char* password = nullptr;
};

// The bytes of an archive, from minizip's writer. Every entry is dated 2020-02-03 04:05:06.
inline std::string zipOf(const std::vector<ZipItem>& items) {
  const TempDirectory directory;
  zipFile zip = zipOpen64((directory / "zip").c_str(), APPEND_STATUS_CREATE);
  for (const ZipItem& item : items) {
    const zip_fileinfo info{{6, 5, 4, 3, 1, 2020}, 0, 0, item.attributes};
    const auto size = static_cast<unsigned>(item.content.size());
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(item.content.data()), size);
    EXPECT_EQ(zipOpenNewFileInZip4(zip, item.name.c_str(), &info, item.localExtraField.data(),
                                   item.localExtraField.size(), nullptr, 0, nullptr, item.isDeflated ? Z_DEFLATED : 0,
                                   item.isDeflated ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                   Z_DEFAULT_STRATEGY, item.password, crc, item.madeOnHost << 8, 0),
              ZIP_OK);
    zipWriteInFileInZip(zip, item.content.data(), size);
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  return contentsOf(directory / "zip");
}
