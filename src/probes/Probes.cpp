#include "probes/Probes.h"

#include <algorithm>
#include <memory>

#include "foundation/CommonUtils.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "options/Options.h"
#include "probes/ProbeNames.h"

RVector<std::unique_ptr<ProbeDescriptor>>& Probes::ourProbeDescriptors =
    immortal<RVector<std::unique_ptr<ProbeDescriptor>>>();
RVector<TopProbe*>& Probes::ourTopProbes = immortal<RVector<TopProbe*>>();
RVectorSafe<RString>& Probes::ourProbeClassPathElements = immortal<RVectorSafe<RString>>();
RVectorSafe<RString>& Probes::ourIgnoredPrefixes = immortal<RVectorSafe<RString>>();
RVectorSafe<RString>& Probes::ourIncludedPrefixes = immortal<RVectorSafe<RString>>();

namespace {

// Mostly what callbacks and class loading run on: a probe that reached these by accident would recurse.
constexpr const char* DEFAULT_IGNORED_PREFIXES =
    "java.security.AccessController\n"
    "java.util.ResourceBundle\n"
    "sun.misc.\n"
    "jdk.internal.\n"
    "sun.util.\n"
    "sun.invoke.util.\n"
    "sun.nio.cs.\n"
    "java.lang.\n"
    "sun.reflect.\n"
    "java.util.\n"
    "java.security.\n"
    "com.ibm.\n"
    "+com.ibm.db2.\n"
    "com.quorvex.Constants\n"
    "com.quorvex.probes.\n"
    "com.quorvex.runtime.\n"
    "com.quorvex.util.Asserts\n"
    "com.quorvex.util.Strings\n"
    "com.quorvex.util.Util\n"
    "org.apache.tools.ant.taskdefs\n"
    "org.netbeans.TopSecurityManager\n";

bool holdsClass(std::span<const std::unique_ptr<ProbeDescriptor>> descriptors, const RString& className) {
  return std::ranges::any_of(descriptors, [&](const auto& other) { return other->probeClassName == className; });
}

bool isShieldedByPrefix(const RString& className, const RString& classPattern) {
  const auto isOfClass = [&](const RString& prefix) { return className.view().starts_with(prefix); };
  const auto shields = [&](const RString& prefix) {
    return isOfClass(prefix) && !classPattern.view().starts_with(prefix);
  };
  return std::ranges::none_of(Probes::ourIncludedPrefixes, isOfClass) &&
         std::ranges::any_of(Probes::ourIgnoredPrefixes, shields);
}

bool isShieldedAsProbe(const RString& className, const RString& classPattern) {
  return std::ranges::any_of(Probes::ourProbeDescriptors, [&](const auto& descriptor) {
    return isSameClassName(descriptor->probeClassName, className) && !startsWithClassName(classPattern, className);
  });
}

}  // namespace

void Probes::readIgnoredPrefixesAndBCIFilter() {
  RVectorSafe<RString> lines;
  splitConfigFile(&lines, readConfigFromFile("", "probe_ignored_prefixes.txt", DEFAULT_IGNORED_PREFIXES));
  // Only the lines applied: the file may be any that a link of the user's leads to, and the log is for others to read.
  auto filter = std::make_unique<ClassNameFilter>(readConfigFromFile("", "bci_filter.txt", ""));
  if (!filter->appliedLines().isEmpty()) Logger::message(concat("bci_filter.txt specified:\n", filter->appliedLines()));
  if (!filter->passedOverLines().isEmpty()) {
    Logger::message(concat("warning: invalid filter specifications of bci_filter.txt passed over: ",
                           filter->describePassedOverLines()));
  }

  const LockHolder lock(&ourLock);
  ourIgnoredPrefixes.clear();
  ourIncludedPrefixes.clear();
  for (const RString& line : lines) {
    if (!line.startsWith("+")) {
      ourIgnoredPrefixes.push(line);
    } else if (line.length() > 1) {
      ourIncludedPrefixes.push(line.substring(1));
    }
  }
  delete std::exchange(ourBCIFilter, filter.release());
}

void Probes::addProbes(ProbeCreationResult* result) {
  const LockHolder lock(&ourLock);
  const std::span<const std::unique_ptr<ProbeDescriptor>> given = notNull(result)->descriptors;
  for (size_t i = 0; i < given.size(); i++) {
    const RString& name = given[i]->probeClassName;
    if (holdsClass(ourProbeDescriptors, name) || holdsClass(given.first(i), name)) {
      result->addError(name, "probe class with such name has already been registered");
    }
  }
  if (result->isOK()) result->moveDescriptorsTo(ourProbeDescriptors);
}

bool Probes::removeProbes(const RString& className, RVectorSafe<RString>* removed) {
  notNull(removed);
  const LockHolder lock(&ourLock);
  bool mustRetransform = false;
  for (int i = 0; i < ourProbeDescriptors.size(); i++) {
    ProbeDescriptor& descriptor = *ourProbeDescriptors[i];
    if (!isSameOrInnerClass(descriptor.probeClassName, className)) continue;

    removed->push(descriptor.probeClassName);
    if (descriptor.status == PROBE_ADDED && !descriptor.hasBeenWoven) {
      ourProbeDescriptors.removeAt(i--);
    } else {
      descriptor.status = PROBE_REMOVED;
      mustRetransform = true;
    }
  }
  return mustRetransform;
}

bool Probes::isProbeApplicable(const RString& className, const RString& classPattern) {
  if (!wildcardMatchRS(classPattern, className)) return false;

  static const bool refusesLambdas = !ourOptions.isInternalOption("_no_FIX_20151029_1");
  if (refusesLambdas && className.contains("$$Lambda$")) return false;

  const LockHolder lock(&ourLock);
  return !isShieldedByPrefix(className, classPattern) && !isShieldedAsProbe(className, classPattern);
}

void Probes::getTopProbeClasses(RVectorSafe<RString>* out, PROBE_ACTIVITY_MODE mode) {
  notNull(out);
  const LockHolder lock(&ourLock);
  for (const TopProbe* probe : ourTopProbes) {
    const bool isInUse = !probe->descriptors.isEmpty() || !probe->eventTableIndices.isEmpty();
    if (isInUse && probe->mode == mode) out->push(probe->name);
  }
}

TopProbe* Probes::findTopProbe(const RString& name) {
  const LockHolder lock(&ourLock);
  for (TopProbe* probe : ourTopProbes) {
    if (probe->name == name) return probe;
  }
  return nullptr;
}

TopProbe* Probes::findOrCreateTopProbe(const RString& probeClassName) {
  RString name = probeClassName.replace('/', '.');
  if (const int inner = name.indexOf('$'); inner >= 0) name = name.substring(0, inner);

  const LockHolder lock(&ourLock);
  if (TopProbe* known = findTopProbe(name)) return known;
  std::unique_ptr<TopProbe> created(new TopProbe{name, ourProbe2ActivityMode.get(name)});
  ourTopProbes.push(created.get());
  return created.release();
}

void appendProbeClassNames(const TopProbe& probe, RVectorSafe<RString>* out) {
  for (const ProbeDescriptor* descriptor : probe.descriptors) out->push(descriptor->probeClassName.replace('/', '.'));
}
