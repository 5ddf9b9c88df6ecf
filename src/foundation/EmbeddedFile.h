#pragma once

#include <span>

// A file that the build has put into the library's constant data (embed_from_java_half in src/CMakeLists.txt).
struct EmbeddedFile {
  std::span<const unsigned char> bytes;
  const char* stamp;  // twelve digits that change whenever the bytes do
};
