#include "platform/Paths.h"
#include "support/ProbeFixture.h"
#include "support/ZipWriter.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class ProbeRegistry : public ProbeFixture {
 protected:
  // Answers the errors.
  static std::vector<std::string> add(std::initializer_list<const char*> names, PROBE_STATUS status = PROBE_APPLIED) {
    ProbeCreationResult result;
    for (const char* name : names) {
      result.descriptors.push(std::make_unique<ProbeDescriptor>(name, Probes::findOrCreateTopProbe(name)))->status =
          status;
    }
    Probes::addProbes(&result);
    return errorsOf(result);
  }

  static std::vector<std::string> registered() {
    std::vector<std::string> names;
    for (const auto& probe : Probes::ourProbeDescriptors) names.emplace_back(probe->probeClassName.view());
    return names;
  }
};

TEST_F(ProbeRegistry, OneDuplicateKeepsTheWholeCallOut) {
  EXPECT_THAT(add({"a/P"}), IsEmpty());
  EXPECT_THAT(add({"a/Q", "a/P"}),
              ElementsAre("Error: probe class a/P: probe class with such name has already been registered"));
  EXPECT_THAT(add({"a/R", "a/R"}), ElementsAre(HasSubstr("a/R: probe class with such name has already been")));
  EXPECT_THAT(registered(), ElementsAre("a/P"));

  RVectorSafe<RString> listed;
  Probes::getTopProbeClasses(&listed, PROBE_ACTIVITY_MODE::On);
  EXPECT_THAT(texts(listed), ElementsAre("a.P"));
  EXPECT_EQ(Probes::findTopProbe("a.P")->descriptors.size(), 1);
}

TEST_F(ProbeRegistry, RemovalTakesInnerClassesAndKeepsProbesThatMayBeWovenForRetransformation) {
  add({"a/P", "a/P$1", "a/PX"}, PROBE_ADDED);
  add({"a/Q"});
  add({"a/W"}, PROBE_ADDED);
  Probes::ourProbeDescriptors.peek()->hasBeenWoven = true;  // into a class loaded since

  RVectorSafe<RString> removed;
  EXPECT_FALSE(Probes::removeProbes("a.P", &removed));
  EXPECT_TRUE(Probes::removeProbes("a/Q", &removed));
  EXPECT_TRUE(Probes::removeProbes("a/W", &removed));
  EXPECT_THAT(texts(removed), ElementsAre("a/P", "a/P$1", "a/Q", "a/W"));
  EXPECT_THAT(registered(), ElementsAre("a/PX", "a/Q", "a/W"));
  EXPECT_EQ(Probes::ourProbeDescriptors[1]->status, PROBE_REMOVED);
  EXPECT_EQ(Probes::ourProbeDescriptors[2]->status, PROBE_REMOVED);
}

TEST_F(ProbeRegistry, ShieldedClassesAreReachedOnlyByPatternsThatNameThem) {
  add({"com/acme/P"});
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"app.Main", "*", true},
      {"app.Main", "app.Other", false},
      {"java.lang.Foo", "java.lang.*", true},
      {"java.lang.Foo", "java.*", false},
      {"java.util.ResourceBundle", "java.util.*", false},  // it is under two prefixes
      {"com.ibm.Thing", "*", false},
      {"com.ibm.db2.Driver", "*", true},
      {"app.Main$$Lambda$1", "app.*", false},
      {"com.acme.P", "com.acme.*", false},
      {"com.acme.P", "com.acme.P*", true},
  };
  for (const auto& [className, pattern, isApplicable] : cases) {
    EXPECT_EQ(Probes::isProbeApplicable(className, pattern), isApplicable) << className << " by " << pattern;
  }
}

TEST_F(ProbeRegistry, TheSettingsFileReplacesTheBuiltInPrefixes) {
  const std::filesystem::path file = getFilePathInAppSettings("probe_ignored_prefixes.txt").c_str();
  putFile(file, "# ours\napp.\n+\n +app.open. \n");
  Probes::readIgnoredPrefixesAndBCIFilter();
  std::filesystem::remove(file);

  EXPECT_FALSE(Probes::isProbeApplicable("app.Main", "*"));
  EXPECT_TRUE(Probes::isProbeApplicable("app.open.Main", "*"));
  EXPECT_TRUE(Probes::isProbeApplicable("java.lang.String", "*"));
}

class ProbeLookup : public ProbeFixture {
 protected:
  static ZipItem item(const std::string& name) { return {"validation/" + name + ".class", classFile(name)}; }

  // Puts a file on the probe class path.
  std::string addArchive(const std::string& name, const std::string& bytes) {
    putFile(directory / name, bytes);
    Probes::ourProbeClassPathElements.push((directory / name).c_str());
    return directory / name;
  }

  void lookUp(const RVectorSafe<RString>& names) { Probes::createProbeDescriptors(&names, PROBE_ADDED, &result); }

  const TempDirectory directory;
  ProbeCreationResult result;
};

TEST_F(ProbeLookup, TheFirstElementThatHasTheClassItselfEndsTheSearch) {
  addArchive("no.jar", "not an archive");
  addArchive("inner.jar", zipOf({item("Outer$Helper"), item("OuterSpace")}));
  addArchive("outer.jar", zipOf({item("Outer$Probe"), {"validation/Outer$notes.txt"}, item("Outer")}));
  Probes::ourProbeClassPathElements.push(build::PROGRAM_CLASSES.c_str());
  lookUp({"validation.Outer"});

  EXPECT_THAT(errorsOf(result), IsEmpty());
  EXPECT_STREQ(result.getScannedClasses().c_str(), "validation.Outer$Helper, validation.Outer$Probe, validation.Outer");
  EXPECT_EQ(result.descriptors.size(), 1);
}

TEST_F(ProbeLookup, ANameWithoutAProbeListsItsOwnClasses) {
  Probes::ourProbeClassPathElements.push(build::PROGRAMS.c_str());
  lookUp({"validation.Outer", "validation.OuterSpace"});
  EXPECT_THAT(errorsOf(result),
              ElementsAre("Error: no probes found in classes: validation.OuterSpace$Helper, validation.OuterSpace"));
}

TEST_F(ProbeLookup, GoesOnAfterEachFailureAndReportsThemAll) {
  std::filesystem::create_directories(directory / "classes/validation/Cases.class");
  Probes::ourProbeClassPathElements.push((directory / "classes").c_str());
  ZipItem stored = item("Outer$Probe");
  stored.isDeflated = false;
  std::string bytes = zipOf({stored, item("Outer")});
  bytes[bytes.find("onEnter")] ^= 1;
  const std::string archive = addArchive("damaged.jar", bytes);
  lookUp({"no.Such", "validation.Outer", "validation.Cases"});

  EXPECT_THAT(errorsOf(result),
              ElementsAre("Error: failed to read " + (directory / "classes/validation/Cases.class").string(),
                          "Error: unzip failed: validation/Outer$Probe.class in " + archive,
                          "Error: probe class no.Such: class not found where probes are looked up: " +
                              (directory / "classes").string() + ", " + archive));
  EXPECT_THAT(log.text(), HasSubstr("warning: missing inner class: validation.Outer$Helper"));
}

TEST_F(ProbeLookup, ANameGivenTwiceIsADuplicate) {
  Probes::ourProbeClassPathElements.push(build::PROGRAMS.c_str());
  lookUp({"validation.Outer", "validation.Outer"});
  Probes::addProbes(&result);
  EXPECT_THAT(errorsOf(result), ElementsAre(HasSubstr("has already been registered")));
}

}  // namespace
