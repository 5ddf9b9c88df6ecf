/*
 * Surrounds each probe test with freshly read filter settings and a captured log, and offers
 * helpers that feed class bytes to the engine and copy its lists into standard types. The registry
 * is static state of Probes, so the destructor empties it to keep one test's descriptors from the
 * next.
 */
#pragma once

#include <gmock/gmock.h>

#include "probes/Probes.h"
#include "support/BuildInfo.h"
#include "support/LogCapture.h"

// For unit tests of the probe engine: an empty registry with the built-in prefixes, and the log.
class ProbeFixture : public testing::Test {
 protected:
  ProbeFixture() { Probes::readIgnoredPrefixesAndBCIFilter(); }
  ~ProbeFixture() override {
    Probes::ourProbeDescriptors.clear();
    Probes::ourProbeClassPathElements.clear();
  }

  // A class of tests/jvm/programs/validation.
  static std::string classFile(const std::string& name) {
    const std::string bytes = contentsOf(build::PROGRAM_CLASSES / "validation" / (name + ".class"));
    // ASSERT cannot be used in a function that returns a value, so the test goes on with empty
    // bytes after this failure.
    EXPECT_NE(bytes, "") << name;
    return bytes;
  }

  static void validate(const std::string& classFile, ProbeCreationResult& result) {
    RVector<unsigned char> bytes;
    bytes.append({reinterpret_cast<const unsigned char*>(classFile.data()), classFile.size()});
    Probes::createProbeDescriptor(&bytes, PROBE_APPLIED, &result, nullptr);
  }

  static std::vector<std::string> errorsOf(const ProbeCreationResult& result) {
    return linesOf(result.getAllErrors().c_str());
  }

  static std::vector<std::string> texts(const RVector<RString>& list) {
    std::vector<std::string> copy;
    for (const RString& text : list) copy.emplace_back(text.view());
    return copy;
  }

  // As a member it is in place before the constructor's body reads the settings, and is destroyed
  // after the destructor's body.
  const LogCapture log;
};
