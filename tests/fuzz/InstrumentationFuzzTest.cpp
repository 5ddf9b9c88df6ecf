#include "support/BuildInfo.h"
#include "support/Fuzz.h"
#include "support/InstrumentationFixture.h"

namespace {

using InstrumentationInput = InstrumentationFixture;

std::string program(const std::string& name) {
  return contentsOf(build::PROGRAM_CLASSES / "instrumented" / (name + ".class"));
}

TEST_F(InstrumentationInput, AnyClassIsRefusedOrComesOutReadable) {
  int instrumented = 0;
  fuzz({program("Creations"), program("Creations$Branch"), program("Natives$Base")}, [&](const std::string& input) {
    std::string output;
    try {
      const auto classFile = parseClass(input);
      if (classFile->parseFailed()) return;
      wrap(*classFile);
      if (!instrument(*classFile)) return;
      output = bytesOf(*classFile);
    } catch (const ZFXRuntimeException&) {
      return;
    }
    EXPECT_TRUE(bytesOf(*parseClass(output)) == output);
    instrumented++;
  });
  EXPECT_GT(instrumented, 0);
}

}  // namespace
