#include "probes/ZipArchive.h"
#include "support/Fuzz.h"
#include "support/ProbeFixture.h"
#include "support/ZipWriter.h"

namespace {

using ProbeInput = ProbeFixture;

// The weaver relies on what is expected here.
TEST_F(ProbeInput, AClassFileGivesErrorsOrASoundDescriptor) {
  std::vector<std::string> seeds;
  for (const char* name : {"Cases$Full", "Cases$ValueOnlyOnFailure", "Cases$Broad", "Cases$BadExits", "Outer"}) {
    seeds.push_back(classFile(name));
  }
  fuzz(seeds, [](const std::string& input) {
    ProbeCreationResult result;
    validate(input, result);
    if (!result.isOK() || result.descriptors.isEmpty()) return;

    const ProbeDescriptor& probe = *result.descriptors[0];
    EXPECT_GT(probe.patternCount(), 0);
    for (const auto* parameters : {&probe.onEnterParameters, &probe.returnParameters, &probe.uncaughtParameters}) {
      for (const CallbackParameter& parameter : *parameters) {
        EXPECT_LT(parameter.kind, CallbackParameterKind::NotAnnotated);
        EXPECT_FALSE(parameter.type.isEmpty());
      }
    }
  });
}

TEST_F(ProbeInput, AnArchiveGivesFailuresOrTheContentThatWasPacked) {
  const std::vector<std::string> contents = {"", std::string(3000, 'x'), classFile("Outer")};
  std::vector<std::string> seeds;
  for (const bool isDeflated : {false, true}) {
    seeds.push_back(zipOf({{"empty", contents[0], isDeflated, std::string("UT\5\0\1abcd", 9)},
                           {"long", contents[1], isDeflated},
                           {"a/B.class", contents[2], isDeflated}}));
  }
  fuzz(seeds, [&](const std::string& input) {
    const ZipHandle zip(OpenZip(input.data(), input.size(), nullptr));
    ZIPENTRY entry;
    GetZipItem(zip.get(), ZIP_ENTRY_COUNT, &entry);
    for (int index = 0, count = entry.index; index < count; index++) {
      RVector<unsigned char> bytes;
      if (GetZipItem(zip.get(), index, &entry) == ZipResult::Ok &&
          unzipEntryToVector(zip.get(), entry.unc_size, index, &bytes)) {
        EXPECT_THAT(contents, testing::Contains(std::string(bytes.begin(), bytes.end())));
      }
    }
  });
}

}  // namespace
