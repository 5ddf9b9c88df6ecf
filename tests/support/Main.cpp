#include <gtest/gtest.h>

#include <cstdlib>

#include "support/Files.h"

int main(int argc, char** argv) {
  // Code under test logs, and reads its settings, below this home instead of the user's.
  const TempDirectory home;
  setenv("QUORVEX_HOME", home.path().c_str(), 1);
  unsetenv("QUORVEX_UNITED_LOG");

  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
