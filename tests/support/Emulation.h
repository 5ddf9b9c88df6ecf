#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

// Whether this is an i386 test under scripts/emulate-i386. There a JVM is some twenty times slower, so tests that
// sweep over many inputs take fewer, and /proc and a few system calls describe the emulator.
inline bool isEmulated() {
  return std::getenv("MIREVANTOR_TEST_EMULATED") != nullptr;
}

#define SKIP_IF_EMULATED(reason) \
  if (isEmulated()) GTEST_SKIP() << "under emulation, " reason
