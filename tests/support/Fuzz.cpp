/*
 * Runs a target on the seeds as they are, then on mutated copies until the time is up or an
 * expectation fails. Mutator draws every choice from one generator with a fixed start, so the
 * order and number of draws decide the inputs, and a changed draw changes all that follow.
 */
#include "support/Fuzz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

namespace {

long setting(const char* name, long fallback) {
  // The fallback is for an unset variable only; text that is no number counts as 0.
  const char* text = std::getenv(name);
  return text != nullptr ? std::atol(text) : fallback;
}

class Mutator {
 public:
  explicit Mutator(const std::vector<std::string>& seeds)
      : mySeeds(seeds), myRandom(static_cast<unsigned>(setting("MIREVANTOR_FUZZ_SEED", 1))) {}

  std::string next() {
    std::string input = anySeed();
    for (size_t edits = 1 + below(4); edits > 0; edits--) edit(input);
    return input;
  }

 private:
  // The limit must not be 0, hence the "+ 1" where a text may be empty.
  size_t below(size_t limit) { return myRandom() % limit; }
  const std::string& anySeed() { return mySeeds[below(mySeeds.size())]; }

  std::string sliceOf(const std::string& text) { return text.substr(below(text.size() + 1), 1 + below(32)); }

  // Values at which lengths, counts and decimal numbers tend to go wrong.
  std::string boundaryValue() {
    // Values with zero bytes need an explicit length, or the string would end at the first one.
    static const std::string VALUES[] = {{"\0\0", 2},        {"\0\0\0\0", 4},       "\xff\xff",    "\xff\xff\xff\xff",
                                         "\x7f\xff\xff\xff", "\xff\xff\xff\x7f",    {"\x80\0", 2}, "-1",
                                         "2147483648",       "99999999999999999999"};
    return VALUES[below(std::size(VALUES))];
  }

  void edit(std::string& input) {
    const size_t at = below(input.size() + 1);
    // replace() stops at the end of the input but inserts all bytes, so four bytes written at 3
    // into a string of 4 make it 7 long.
    const auto overwrite = [&](const std::string& bytes) { input.replace(at, bytes.size(), bytes); };
    switch (below(10)) {
      case 0:
        input.resize(at);
        break;
      case 1:
        input.erase(at, 1 + below(8));
        break;
      case 2:
        input.insert(at, sliceOf(anySeed()));
        break;
      case 3:
        overwrite(sliceOf(input));
        break;
      case 4:
      case 5:
        overwrite(boundaryValue());
        break;
      case 6:
      case 7:
        // Shifts a byte by -4 to 4. At the very end input[at] is the terminating zero, and the
        // result is appended.
        overwrite({static_cast<char>(input[at] + below(9) - 4)});
        break;
      default:
        overwrite({static_cast<char>(below(256))});
    }
  }

  const std::vector<std::string>& mySeeds;
  std::mt19937 myRandom;
};

}  // namespace

void fuzz(const std::vector<std::string>& seeds, const std::function<void(const std::string&)>& target) {
  ASSERT_FALSE(seeds.empty());
  for (const std::string& seed : seeds) target(seed);

  using Clock = std::chrono::steady_clock;
  // Set after the seeds have run, so slow seeds take no time from the mutations.
  const auto deadline = Clock::now() + std::chrono::seconds(setting("MIREVANTOR_FUZZ_SECONDS", 1));
  Mutator mutator(seeds);
  while (Clock::now() < deadline && !testing::Test::HasFailure()) {
    const std::string input = mutator.next();
    EXPECT_NO_THROW(target(input));
    EXPECT_FALSE(testing::Test::HasFailure()) << "for the input " << testing::PrintToString(input);
  }
}
