#include "support/Transparency.h"

#include <algorithm>

#include "support/Emulation.h"

namespace {

// The main class comes first.
Jvm::Arguments wrapped(Jvm::Arguments wrapper, const std::string& mainClass) {
  wrapper.push_back(mainClass);
  return wrapper;
}

// The class files by path.
std::map<std::string, std::string> compile(Jvm& jvm, const Jvm::Arguments& wrapper) {
  const std::filesystem::path project = build::SOURCE_DIRECTORY;
  const std::filesystem::path output = jvm.workDirectory() / "classes";
  Jvm::Arguments command = wrapped(wrapper, "com.sun.tools.javac.Main");
  command.insert(command.end(), {"-g", "-nowarn", "-proc:none", "-d", output});
  const auto addSources = [&](const char* directory) {
    for (const std::filesystem::path& source : filesIn(project / directory, ".java")) command.push_back(source);
  };
  addSources("tests/jvm/programs/smoke");
  if (!isEmulated()) {
    for (const char* directory : {"java/com", "tests/jvm/programs/analysis", "tests/jvm/programs/classes"}) {
      addSources(directory);
    }
  }
  jvm.vmOption("-Xverify:all").vmOption("-XX:TieredStopAtLevel=1").timeLimit(std::chrono::minutes(10));
  EXPECT_TRUE(jvm.run(command[0], {command.begin() + 1, command.end()}));

  std::map<std::string, std::string> classFiles;
  for (const std::filesystem::path& file : filesIn(output, ".class")) {
    classFiles[file.lexically_relative(output)] = contentsOf(file);
  }
  return classFiles;
}

}  // namespace

ClassSources jdkSweep() {
  if (isEmulated()) return {"java.sql", "java.logging", "java.naming"};
  return {"java.base", "java.sql", "java.logging", "java.naming", "java.xml", "jdk.compiler"};
}

ClassSources librarySweep() {
  ClassSources jars = thirdPartyJars();
  if (isEmulated()) std::erase_if(jars, [](const std::string& jar) { return !jar.ends_with("/commons-lang3.jar"); });
  return jars;
}

std::vector<std::string> sweepDifferences(Jvm& jvm, const ClassSources& sources, const Jvm::Arguments& wrapper) {
  const Jvm::Arguments command = wrapped(wrapper, "classes.LinkClasses");
  Jvm plain;
  return differences(linkClasses(plain, sources),
                     linkClasses(jvm, sources, command[0], {command.begin() + 1, command.end()}));
}

std::vector<std::string> javacDifferences(Jvm& jvm, const Jvm::Arguments& wrapper) {
  Jvm plain;
  const auto expected = compile(plain, {});
  const auto actual = compile(jvm, wrapper);
  if (expected.empty() || expected.size() != actual.size()) {
    return {std::to_string(actual.size()) + " class files against " + std::to_string(expected.size())};
  }
  std::vector<std::string> found;
  for (const auto& [name, bytes] : actual) {
    if (!expected.contains(name) || expected.at(name) != bytes) found.push_back(name);
  }
  return found;
}

int countMethods(const Snapshot& snapshot, int flags, std::string_view classPrefix) {
  int count = 0;
  for (const auto& [id, row] : snapshot.methods) {
    if ((row.flags & flags) == flags && snapshot.method(id).className.starts_with(classPrefix)) count++;
  }
  return count;
}
