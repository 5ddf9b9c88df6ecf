// usage: hottest_methods SNAPSHOT...
// Prints the methods that the CPU profile of each snapshot charges most, for scripts/profile.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>

#include "support/Snapshot.h"

namespace {

constexpr const char* USAGE =
    "usage: hottest_methods SNAPSHOT...\n"
    "Prints the methods that the CPU profile of each snapshot charges most, by their own time and with all that they\n"
    "call.\n";
constexpr int MOST_METHODS = 10;
constexpr double NS_PER_MS = 1e6;

// Taking the list by value lets each call sort its own copy. The member pointer picks both the
// sort key and the cut-off, and methods with equal times keep the order they came in.
void printTop(const char* title, std::vector<MethodProfile> methods, int64_t MethodProfile::*time) {
  std::ranges::stable_sort(methods, std::ranges::greater(), time);
  std::printf("\n%10s %10s  %s\n", "Own ms", "Total ms", title);
  // The order is descending, so the first zero ends the table: times of 5, 2 and 0 give two rows.
  for (int i = 0; i < std::min<int>(MOST_METHODS, methods.size()) && methods[i].*time > 0; i++) {
    const MethodProfile& method = methods[i];
    // Rounding to whole milliseconds means a method with 400000 ns is listed but shows 0.
    std::printf("%10.0f %10.0f  %s\n", method.ownTimeNs / NS_PER_MS, method.timeNs / NS_PER_MS, method.method.c_str());
  }
}

void printHottestMethods(const char* path) {
  // Reading comes before any printing, so a snapshot that throws here leaves no heading on stdout.
  const std::vector<MethodProfile> methods = Snapshot::read(path).hottestMethods();
  std::printf("\nSnapshot: %s\n", path);
  if (methods.empty()) {
    std::puts("It holds no CPU samples; a very short program ends before the first.");
    return;
  }
  printTop("Hottest methods", methods, &MethodProfile::ownTimeNs);
  printTop("Hottest methods with all that they call", methods, &MethodProfile::timeNs);
}

}  // namespace

int main(int argc, char** argv) {
  // Next to other arguments, --help is taken as a path.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (argc < 2) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; i++) {
    // Catching per file lets later snapshots still print, while status stays 1 after one failure.
    try {
      printHottestMethods(argv[i]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Cannot read %s: %s\n", argv[i], error.what());
      status = 1;
    }
  }
  return status;
}
