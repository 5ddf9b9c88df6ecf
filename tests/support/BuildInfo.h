#pragma once

#include <filesystem>
#include <string>

// Where this build put things, and what it was built with.
namespace build {

extern const std::filesystem::path SOURCE_DIRECTORY;
extern const std::filesystem::path AGENT;             // the shipped library
extern const std::filesystem::path TEST_AGENT;        // the library that obeys ZFX_TEST_ENABLE
extern const std::filesystem::path JAVA_HALF;         // mirevantor.jar
extern const std::filesystem::path PROGRAMS;          // tests/jvm/programs, as an archive
extern const std::filesystem::path PROGRAM_CLASSES;   // the same, as a directory
extern const std::filesystem::path NATIVE_DIRECTORY;  // tests/jvm/native, as libraries
extern const std::filesystem::path HOTTEST_METHODS;   // the snapshot reader of scripts/profile
extern const std::filesystem::path JDK;               // a full 64-bit JDK, for its tools
extern const std::filesystem::path DEFAULT_TEST_JDK;
extern const std::string SANITIZER_PRELOAD;  // empty unless this is the sanitized build

}  // namespace build
