#pragma once

#include "foundation/RString.h"

// The result codes of a dominator computation. Java sees the numbers.
enum class DominatorResult {
  Ok = 0,
  CannotOpenInput = 2,
  CannotCreateOutput = 3,
  BadRefCount = 4,
  BadTarget = 5,
  BadRoot = 6,
  UnsupportedAlgorithm = 7,
  WriteError = 8,
  OutOfMemory = 100,
  Failed = 101,
};

// Makes the ".idom" output file from a dominator input file, by the algorithm "snca" or, with files in tmpDir,
// "low_mem". Any input is safe. Each failure is logged; OutOfMemory and Failed are not answered but thrown, as
// std::bad_alloc and ZFXRuntimeException. Touches no shared state, so any number of threads may run it at once.
DominatorResult dcImpl(const RString& inputPath, const RString& outputPath, const RString& algorithm,
                       const RString& tmpDir);
