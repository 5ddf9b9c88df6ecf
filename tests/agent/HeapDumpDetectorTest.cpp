/*
 * Checks which dump files findHeapDumpFiles derives from JVM arguments, and in which order, for
 * the directory /srv/app and process 42.
 */
#include <gmock/gmock.h>

#include "agent/HeapDumpDetector.h"

namespace {

std::vector<std::string> filesFor(std::initializer_list<const char*> arguments) {
  RVectorSafe<RString> given;
  for (const char* argument : arguments) given.push(argument);
  std::vector<std::string> files;
  for (const RString& file : findHeapDumpFiles(given, "/srv/app", 42)) files.emplace_back(file.view());
  return files;
}

TEST(HeapDumpDetector, FollowsTheJvmsRulesForTheDumpsPath) {
  using testing::ElementsAre;
  EXPECT_THAT(filesFor({}), ElementsAre("/srv/app/java_pid42.hprof"));
  EXPECT_THAT(filesFor({"-XX:HeapDumpPath=/d", "-XX:HeapDumpPath="}), ElementsAre("/srv/app/java_pid42.hprof"));
  // The last path wins. It may name a directory or the file itself, so both readings are listed.
  EXPECT_THAT(filesFor({"-XX:HeapDumpPath=/d", "-XX:HeapDumpPath=dumps"}),
              ElementsAre("/srv/app/dumps/java_pid42.hprof", "/srv/app/dumps"));
  // A gzip level above 0 adds .gz to the generated name, not to a given one.
  EXPECT_THAT(filesFor({"-XX:HeapDumpPath=/d/", "-XX:HeapDumpGzipLevel=1"}),
              ElementsAre("/d/java_pid42.hprof.gz", "/d/"));
  EXPECT_THAT(filesFor({"-XX:HeapDumpGzipLevel=1", "-XX:HeapDumpGzipLevel=0"}),
              ElementsAre("/srv/app/java_pid42.hprof"));
  // %p becomes 42 and %%p becomes %p; the unexpanded path is listed too.
  EXPECT_THAT(filesFor({"-XX:HeapDumpPath=/d/%p-%%p-%x-%"}),
              ElementsAre("/d/42-%p-%x-%/java_pid42.hprof", "/d/42-%p-%x-%", "/d/%p-%%p-%x-%/java_pid42.hprof",
                          "/d/%p-%%p-%x-%"));
}

}  // namespace
