#include <gtest/gtest.h>

#include "probes/MethodWeaver.h"
#include "probes/Probes.h"
#include "support/BuildInfo.h"
#include "support/ClassBytes.h"
#include "support/Files.h"
#include "support/Fuzz.h"

namespace {

std::string program(const std::string& name) {
  return contentsOf(build::PROGRAM_CLASSES / "weaving" / (name + ".class"));
}

// The weaver sees a class before the verifier does.
TEST(WeavingInput, AnyClassIsRefusedOrComesOutWithValidOffsets) {
  ProbeCreationResult probes;
  for (const char* name : {"Everywhere$Timed", "Everywhere$Boxing", "Everywhere$Tested"}) {
    ByteVector bytes;
    bytes.append(spanOf(program(name)));
    Probes::createProbeDescriptor(&bytes, PROBE_ADDED, &probes, nullptr);
  }
  ASSERT_EQ(probes.descriptors.size(), 3);

  int wovenMethods = 0;
  const std::vector<std::string> seeds = {program("Receivers$Base"), program("Receivers$Built"), program("Arguments")};
  fuzz(seeds, [&](const std::string& input) {
    std::string output;
    RVector<int> woven;
    try {
      const auto classFile = parseClass(input);
      if (classFile->parseFailed()) return;
      const int call = classFile->findOrCreateMethodRef("Probe", "callback", "()V");
      for (int i = 0; i < classFile->getMethods().size(); i++) {
        MethodInfo& method = *classFile->getMethods()[i];
        if (method.getCodeAttribute() == nullptr) continue;
        ProbeConstants constants;
        constants.onEnter = constants.onReturn = constants.onUncaught = constants.getUptimeMs = call;
        if (!method.isStatic()) constants.instanceOf = classFile->getThisClass();
        for (const auto& probe : probes.descriptors) {
          constants.onEnterDescriptor = probe->onEnterDescriptor;
          constants.returnDescriptor = probe->returnDescriptor;
          constants.uncaughtDescriptor = probe->uncaughtDescriptor;
          if (instrumentMethodByProbeDescriptor(*classFile, method, *probe, constants)) woven.push(i);
        }
      }
      output = bytesOf(*classFile);
    } catch (const ZFXRuntimeException&) {
      EXPECT_EQ(std::ranges::count(seeds, input), 0) << "an intact class was refused";
      return;
    }
    const auto again = parseClass(output);
    for (const int i : woven) again->getMethods()[i]->getCodeAttribute()->validateOffsets();
    wovenMethods += woven.size();
  });
  EXPECT_GT(wovenMethods, 0);
}

}  // namespace
