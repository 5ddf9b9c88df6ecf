#include <filesystem>

#include "options/Mirevantor.h"
#include "options/StartupFixture.h"
#include "support/Files.h"

namespace {

using testing::HasSubstr;

class ChildEnvironment : public StartupFixture {
 protected:
  static void load(const RString& libraryPath, const char* options = "") {
    Mirevantor::forgetSetUp();
    Mirevantor::initializeEnvironmentVariables(libraryPath);
    ASSERT_TRUE(ourOptions.applyOptions(options));
  }

  static std::vector<std::string> keysAndValues() {
    RVectorSafe<RString> texts{"kept"};
    Mirevantor::fillEnvironmentKeysAndValues(texts);
    std::vector<std::string> result;
    for (const RString& text : texts) result.emplace_back(text.view());
    return result;
  }

  static constexpr const char* LIBRARY = "/opt/m/32/libmirevantor.so";
};

TEST_F(ChildEnvironment, PutsBothDirectoriesInFrontOnce) {
  load(LIBRARY);
  EXPECT_EQ(variable(LD_LIBRARY_PATH), "/opt/m/32:/opt/m/64");
  EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "\"-agentlib:mirevantor=_merged\" ");

  setenv(LD_LIBRARY_PATH, "/usr/lib", 1);
  for (const char* library : {LIBRARY, "/opt/m/64/libmirevantor.so"}) {
    load(library);
    EXPECT_EQ(variable(LD_LIBRARY_PATH), "/opt/m/32:/opt/m/64:/usr/lib");
    EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "\"-agentlib:mirevantor=_merged\" ");
  }
  EXPECT_THAT(myLog.text(), HasSubstr("getKqAgentLibraryDirs: result=/opt/m/32:/opt/m/64\n"));
  EXPECT_THAT(myLog.text(), HasSubstr("LD_LIBRARY_PATH old value: /usr/lib\n"));
}

TEST_F(ChildEnvironment, LetsAChildOfAMissingWidthFindTheInertLibrary) {
  const TempDirectory root;
  putFile(root / "64/libmirevantor.so", "");
  putFile(root / "64/inert/libmirevantor.so", "");
  const std::string directories = (root / "32").string() + ":" + (root / "64").string();
  load((root / "64/libmirevantor.so").c_str());
  EXPECT_EQ(variable(LD_LIBRARY_PATH), directories + ":" + (root / "64/inert").string());
  // The Java half hands the directories to processes that it starts, which inherit the inert one.
  EXPECT_THAT(keysAndValues(), testing::ElementsAre("kept", "LD_LIBRARY_PATH", directories, "JAVA_TOOL_OPTIONS",
                                                    "\"-agentlib:mirevantor=_merged\""));

  putFile(root / "32/libmirevantor.so", "");
  unsetenv(LD_LIBRARY_PATH);
  load((root / "64/libmirevantor.so").c_str());
  EXPECT_EQ(variable(LD_LIBRARY_PATH), directories);
}

TEST_F(ChildEnvironment, MakesARelativeDirectoryAbsolute) {
  const std::string here = std::filesystem::current_path();
  load("./../m/64/libmirevantor.so");
  EXPECT_EQ(variable(LD_LIBRARY_PATH), here + "/../m/32:" + here + "/../m/64");
}

TEST_F(ChildEnvironment, StaysUntouchedWithoutTheDirectories) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty path returned from getAgentLibraryPath()"},
      {"/opt/m/32/libmirevantor2.so", "unexpected file name: "},
      {"/libmirevantor.so", "directory name ends with neither 32 nor 64: "},
      {"/opt/m/x86-32/libmirevantor.so", "directory name ends with neither 32 nor 64: "},
      {"/opt/a:b/64/libmirevantor.so", "directory cannot be put into LD_LIBRARY_PATH: "},
      {"/opt/a;b/64/libmirevantor.so", "directory cannot be put into LD_LIBRARY_PATH: "},
      {"/opt/$LIB/64/libmirevantor.so", "directory cannot be put into LD_LIBRARY_PATH: "},
  };
  for (const auto& [library, reason] : cases) {
    load(library.c_str());
    Mirevantor::initializeEnvironmentVariables(LIBRARY);  // too late
    Mirevantor::setJavaToolOptionsWithoutAgent();

    EXPECT_THAT(myLog.text(), HasSubstr("warning: getKqAgentLibraryDirs: " + reason + library + "\n"));
    EXPECT_EQ(variable(LD_LIBRARY_PATH), "<unset>") << library;
    EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "<unset>") << library;
    EXPECT_THAT(keysAndValues(), testing::ElementsAre("kept"));
  }
  EXPECT_THAT(myLog.text(), HasSubstr("warning: JAVA_TOOL_OPTIONS will not be set"));
}

TEST_F(ChildEnvironment, DropsOnlyTheAgentsOwnItems) {
  const std::pair<const char*, std::string> cases[] = {
      {" -Xmx1g \t -agentpath:/opt/m/64/libmirevantor.so=sampling\n-Dname='a  b' ", "-Xmx1g -Dname='a  b'"},
      {"-Dtool=mirevantor -agentlib:mirevantor -agentlib:jdwp=server=y", "-Dtool=mirevantor -agentlib:jdwp=server=y"},
      {R"("-agentlib:mirevantor=dir=a "'"'" b" -Da='"'  -Db)", R"(-Da='"' -Db)"},
      {"-Da=\"b  c", "-Da=\"b  c"},
      {"-agentlib:mirevantor", ""},
  };
  for (const auto& [inherited, kept] : cases) {
    setenv(JAVA_TOOL_OPTIONS, inherited, 1);
    load(LIBRARY, "sampling");
    Mirevantor::setJavaToolOptionsWithoutAgent();
    EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), kept);

    setenv(JAVA_TOOL_OPTIONS, "-Dlater", 1);
    Mirevantor::setJavaToolOptionsWithAgent();
    EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "\"-agentlib:mirevantor=_merged,sampling\" " + kept);
  }
}

TEST_F(ChildEnvironment, HandsOutBareValuesWithQuotesEscaped) {
  setenv(JAVA_TOOL_OPTIONS, "-Xmx1g", 1);
  setenv(LD_LIBRARY_PATH, "/usr/lib", 1);
  load(LIBRARY, "dir=a\" -Db='c");
  EXPECT_THAT(keysAndValues(),
              testing::ElementsAre("kept", "LD_LIBRARY_PATH", "/opt/m/32:/opt/m/64", "JAVA_TOOL_OPTIONS",
                                   R"("-agentlib:mirevantor=_merged,dir=a"'"'" -Db='c")"));
}

// The agent's item holds the texts of the environment already and says so, so a child does not add them once more;
// the variables themselves stay as they were, for the program and for a child that loads the agent itself.
TEST_F(ChildEnvironment, MarksTheOptionsAsMergedAndLeavesTheirVariablesAlone) {
  setenv(ZFX_STARTUP_OPTIONS_PRE, "sampling", 1);
  setenv(ZFX_STARTUP_OPTIONS_POST, "periodicperf=600", 1);
  load(LIBRARY, "sampling,,periodicperf=600");
  EXPECT_EQ(variable(JAVA_TOOL_OPTIONS), "\"-agentlib:mirevantor=_merged,sampling,,periodicperf=600\" ");

  Mirevantor::setJavaToolOptionsWithoutAgent();
  Mirevantor::setJavaToolOptionsWithAgent();
  EXPECT_EQ(variable(ZFX_STARTUP_OPTIONS_PRE), "sampling");
  EXPECT_EQ(variable(ZFX_STARTUP_OPTIONS_POST), "periodicperf=600");
  EXPECT_THAT(myLog.text(), testing::Not(HasSubstr("r_setenv: ZFX_STARTUP_OPTIONS")));
}

}  // namespace
