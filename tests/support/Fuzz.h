#pragma once

#include <functional>
#include <string>
#include <vector>

// A small mutation fuzzer for the tests in tests/fuzz. It gives the target every seed, then damaged and spliced
// copies of them, for one second. The target swallows the errors that are a proper answer to bad input; a crash, a
// hang, a sanitizer report, any other exception or a failed expectation fails the test.
//
// The sequence of inputs is fixed, so a failure repeats. For a longer hunt set MIREVANTOR_FUZZ_SECONDS, and
// MIREVANTOR_FUZZ_SEED for another sequence.
void fuzz(const std::vector<std::string>& seeds, const std::function<void(const std::string& input)>& target);
