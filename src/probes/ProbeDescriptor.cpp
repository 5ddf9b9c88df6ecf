#include "probes/ProbeDescriptor.h"

#include "foundation/RLock.h"

ProbeDescriptor::ProbeDescriptor(RString className, TopProbe* top)
    : probeClassName(std::move(className)),
      topProbe(top),
      isCpuTracingSupport(probeClassName.startsWith("com/quorvex/probes/builtin/CpuTracingSupport")) {
  const LockHolder lock(&ourLock);
  topProbe->descriptors.push(this);
}

ProbeDescriptor::~ProbeDescriptor() {
  const LockHolder lock(&ourLock);
  topProbe->descriptors.removeIf([this](const ProbeDescriptor* listed) { return listed == this; });
}

void ProbeDescriptor::addMethodPattern(const RString& classPattern, const RString& methodNamePattern,
                                       const RString& parameterPattern, const RString& returnTypePattern,
                                       const RString& classAnnotationPattern, const RString& methodAnnotationPattern,
                                       bool excluding) {
  classPatterns.push(classPattern);
  methodNamePatterns.push(methodNamePattern);
  parameterPatterns.push(parameterPattern);
  returnTypePatterns.push(returnTypePattern);
  classAnnotationPatterns.push(className2signature(classAnnotationPattern));
  methodAnnotationPatterns.push(className2signature(methodAnnotationPattern));
  excludingFlags.push(excluding);
}

RString className2signature(const RString& className) {
  return className.isEmpty() ? RString() : concat('L', className.replace('.', '/'), ';');
}
