// Finds the class files of probes that are registered by name.

#include <algorithm>

#include "foundation/RLock.h"
#include "platform/FileSearch.h"
#include "platform/FileUtils.h"
#include "probes/ClassLoadingProbe.h"
#include "probes/ProbeNames.h"
#include "probes/Probes.h"
#include "probes/ZipArchive.h"

namespace {

// One walk along the probe class path. The first element that has a class ends the search for it.
class ProbeLookup {
 public:
  ProbeLookup(RVectorSafe<RString> names, PROBE_STATUS status, ProbeCreationResult& result)
      : myMissing(std::move(names)), myStatus(status), myResult(result) {}

  void search(const RVectorSafe<RString>& classPath) {
    for (const RString& element : classPath) {
      if (myMissing.isEmpty()) break;
      const RVectorSafe<RString> found =
          FileSearch::isDirectory(element) ? searchDirectory(element) : searchArchive(element);
      myMissing.removeIf([&](const RString& name) { return found.contains(name); });
    }
    // The JVM may well have a class of that name, which is then only no probe.
    for (const RString& name : myMissing) {
      myResult.addError(name, classPath.isEmpty()
                                  ? RString("class not found")
                                  : concat("class not found where probes are looked up: ", joinTexts(classPath, ", ")));
    }
  }

 private:
  RVectorSafe<RString> searchDirectory(const RString& directory) {
    RVectorSafe<RString> found;
    for (const RString& name : myMissing) {
      RVectorSafe<RString> paths;
      FileSearch::findClasses(directory, name, &paths);
      if (!paths.isEmpty()) found.push(name);
      for (const RString& path : paths) validateFile(path);
    }
    return found;
  }

  void validateFile(const RString& path) {
    RVector<unsigned char> bytes;
    if (!readFile(path, &bytes)) return myResult.addError(concat("failed to read ", path));
    Probes::createProbeDescriptor(&bytes, myStatus, &myResult, nullptr);
  }

  RVectorSafe<RString> searchArchive(const RString& path) {
    RVectorSafe<RString> found;
    const ZipHandle zip(OpenZip(path.c_str(), nullptr));
    ZIPENTRY entry;
    GetZipItem(zip.get(), ZIP_ENTRY_COUNT, &entry);
    for (int index = 0, count = entry.index; index < count; index++) {
      if (GetZipItem(zip.get(), index, &entry) != ZipResult::Ok) continue;
      const int requests = countRequests(entry.name, found);
      if (requests == 0) continue;

      RVector<unsigned char> bytes;
      if (!unzipEntryToVector(zip.get(), entry.unc_size, index, &bytes)) {
        myResult.addError(concat("unzip failed: ", entry.name, " in ", path));
        continue;
      }
      // As in a directory, a class that is asked for twice is validated twice, and the registry then objects.
      for (int i = 0; i < requests; i++) Probes::createProbeDescriptor(&bytes, myStatus, &myResult, nullptr);
    }
    return found;
  }

  // How many names ask for the entry. A name goes to `found` only for its own class, not for an inner one.
  int countRequests(std::string_view entryName, RVectorSafe<RString>& found) const {
    constexpr std::string_view SUFFIX = ".class";
    if (!entryName.ends_with(SUFFIX)) return 0;
    entryName.remove_suffix(SUFFIX.size());

    int requests = 0;
    for (const RString& name : myMissing) {
      if (!isSameOrInnerClass(entryName, name)) continue;
      requests++;
      if (isSameClassName(entryName, name)) found.push(name);
    }
    return requests;
  }

  RVectorSafe<RString> myMissing;
  const PROBE_STATUS myStatus;
  ProbeCreationResult& myResult;
};

RVectorSafe<RString> copyProbeClassPath() {
  const LockHolder lock(&ourLock);
  return Probes::ourProbeClassPathElements;
}

void requireProbeIn(const RString& name, ProbeCreationResult& result) {
  const auto isOfName = [&](const auto& descriptor) { return isSameOrInnerClass(descriptor->probeClassName, name); };
  if (std::ranges::any_of(result.descriptors, isOfName)) return;

  RVectorSafe<RString> scanned = result.scannedClasses;
  scanned.removeIf([&](const RString& className) { return !isSameOrInnerClass(className, name); });
  result.addError(concat("no probes found in classes: ", joinTexts(scanned, ", ")));
}

}  // namespace

void Probes::createProbeDescriptors(const RVectorSafe<RString>* names, PROBE_STATUS status,
                                    ProbeCreationResult* result) {
  notNull(result);
  RVectorSafe<RString> classNames;
  for (const RString& name : *notNull(names)) {
    if (name == ClassLoadingProbe::NAME) {
      ClassLoadingProbe::createTopProbeByName(name);
    } else {
      classNames.push(name);
    }
  }

  ProbeLookup(classNames, status, *result).search(copyProbeClassPath());
  result->logMissingInnerClassesWarning();
  if (!result->isOK()) return;
  for (const RString& name : classNames) requireProbeIn(name, *result);
}
