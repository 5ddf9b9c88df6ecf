/*
 * Runs Java helper programs over large sets of classes and turns what they produce into C++
 * values. classFilesOf() reads a binary file that the helper leaves in its working directory,
 * while linkClasses() parses lines on standard output into a map, and differences() compares two
 * such maps.
 */
#include "support/RealClasses.h"

#include <fstream>

namespace {

std::string withoutMessage(const std::string& outcome) {
  // Without a tab, find returns npos and the whole outcome is kept, as for "ok".
  return outcome.substr(0, outcome.find('\t'));
}

}  // namespace

ClassSources thirdPartyJars() {
  ClassSources jars;
  for (const char* name : {"guava", "commons-lang3", "scala-library", "clojure"}) {
    jars.push_back("/usr/share/java/" + std::string(name) + ".jar");
  }
  return jars;
}

std::vector<std::string> classFilesOf(const ClassSources& sources) {
  Jvm jvm;
  Jvm::Arguments arguments = sources;
  // The output file comes first, relative to the JVM's working directory, where it is opened
  // below.
  arguments.insert(arguments.begin(), "packed");
  EXPECT_TRUE(jvm.withoutJniChecks().vmOption("-XX:TieredStopAtLevel=1").run("classes.PackClasses", arguments));

  std::vector<std::string> classFiles;
  std::ifstream in(jvm.workDirectory() / "packed", std::ios::binary);
  for (uint32_t length = 0; in.read(reinterpret_cast<char*>(&length), sizeof length);) {
    // Each length is big-endian: the bytes 00 00 01 00 are read as 65536 here and swapped to 256.
    // The loop ends when no whole length is left.
    std::string& bytes = classFiles.emplace_back(__builtin_bswap32(length), '\0');
    in.read(bytes.data(), std::ssize(bytes));
  }
  return classFiles;
}

LinkOutcomes linkClasses(Jvm& jvm, const ClassSources& sources, const std::string& mainClass,
                         Jvm::Arguments arguments) {
  arguments.insert(arguments.end(), sources.begin(), sources.end());
  // These settings stay on the caller's Jvm and replace a time limit set before.
  jvm.vmOption("-Xverify:all").vmOption("-XX:TieredStopAtLevel=1").timeLimit(std::chrono::minutes(10));
  EXPECT_TRUE(jvm.run(mainClass, arguments));

  constexpr std::string_view PREFIX = "linked ";
  LinkOutcomes outcomes;
  for (const std::string& line : linesOf(jvm.out())) {
    if (!line.starts_with(PREFIX)) continue;
    // "linked a/B ok" is stored as "ok" under "a/B"; only the first blank after the name
    // separates, so messages may contain more.
    const size_t blank = line.find(' ', PREFIX.size());
    outcomes[line.substr(PREFIX.size(), blank - PREFIX.size())] = line.substr(blank + 1);
  }
  return outcomes;
}

std::vector<std::string> differences(const LinkOutcomes& expected, const LinkOutcomes& actual) {
  // With equal sizes, walking through the actual names is enough: a missing name implies an extra
  // one, which is reported below.
  if (expected.empty() || expected.size() != actual.size()) {
    return {std::to_string(actual.size()) + " classes against " + std::to_string(expected.size())};
  }
  std::vector<std::string> found;
  for (const auto& [name, outcome] : actual) {
    if (!expected.contains(name) || withoutMessage(expected.at(name)) != withoutMessage(outcome)) {
      found.push_back(name + " " + outcome);
    }
  }
  return found;
}
