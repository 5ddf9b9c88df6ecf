#include "probes/ClassWeaver.h"

#include "classfile/ForwarderClass.h"
#include "db/DB.h"
#include "db/RMethod.h"
#include "foundation/CommonUtils.h"
#include "foundation/SignatureUtil.h"
#include "options/Options.h"
#include "probes/MethodIdentity.h"
#include "probes/MethodWeaver.h"
#include "probes/Probes.h"
#include "probes/TrivialMethods.h"

namespace {

constexpr const char* CALLBACK_CLASS = "com/quorvex/runtime/Callback";

// Whether the instances of a class are of the type that a probe wants. The hook may not load other classes to find out.
enum class ReceiverMatch { Never, Always, KnownAtRunTime };

bool isNotInterface(const RString& className) {
  return className == "java/lang/Thread";
}

ReceiverMatch matchReceiver(const ClassFile& classFile, const RString& instanceOf) {
  if (instanceOf.isEmpty()) return ReceiverMatch::Always;
  const RString* superName = classFile.getSuperClassSignature();
  if (superName == nullptr) return ReceiverMatch::Never;
  if (classFile.getSignature() == instanceOf || *superName == instanceOf || classFile.hasDirectInterface(instanceOf)) {
    return ReceiverMatch::Always;
  }
  if (*superName == "java/lang/Object" && (isNotInterface(instanceOf) || !classFile.hasInterfaces())) {
    return ReceiverMatch::Never;
  }
  return ReceiverMatch::KnownAtRunTime;
}

// A method, with its types as patterns and the method table spell them.
struct Candidate {
  explicit Candidate(MethodInfo& method)
      : method(method),
        parameters(SignatureUtil::convertMethodSignatureToParameters(method.getDescriptor())),
        returnType(SignatureUtil::convertClassSignatureToFullName(method.getReturnType())) {}

  MethodInfo& method;
  RString parameters;
  RString returnType;
};

class ClassWeaver {
 public:
  ClassWeaver(const ProbeDescriptor& probe, const RString& callee, std::span<const int> included,
              std::span<const int> excluded, ClassFile& classFile)
      : myProbe(probe),
        myCallee(callee),
        myIncluded(included),
        myExcluded(excluded),
        myClass(classFile),
        myClassName(classFile.getSignature().replace('/', '.')),
        myReceiverMatch(matchReceiver(classFile, probe.instanceOf)) {}

  bool weave() {
    if (myReceiverMatch == ReceiverMatch::Never) return false;
    bool changed = false;
    for (const auto& method : myClass.getMethods()) {
      if (!canTakeCallbacks(*method)) continue;
      const Candidate candidate(*method);
      if (!isChosen(candidate) || !instrumentMethodByProbeDescriptor(myClass, *method, myProbe, constants())) continue;
      registerWoven(candidate);
      changed = true;
    }
    return changed;
  }

 private:
  bool canTakeCallbacks(const MethodInfo& method) const {
    if (method.getCodeAttribute() == nullptr || !acceptsCallbackResult(method)) return false;
    if (!myProbe.instanceOf.isEmpty() && method.isStatic()) return false;
    if (myClass.getSuperClassSignature() == nullptr) {
      // The JVM takes short cuts that rest on these being empty in java.lang.Object.
      if (method.isConstructor() || method.getName() == "<clinit>" || method.getName() == "finalize") return false;
    }
    return !(myProbe.isCpuTracingSupport && shouldSkipInstrumentationForTracingAndAllocation(method));
  }

  // The method returns what an exit callback does, if that has a result or may stand in for an exception.
  bool acceptsCallbackResult(const MethodInfo& method) const {
    if (!myProbe.getCallbackReturnType().isEmpty()) return method.getReturnType() == myProbe.getCallbackReturnType();
    return !myProbe.discardThrownException || method.isVoid();
  }

  bool isChosen(const Candidate& candidate) {
    if (matchesAny(myExcluded, candidate)) return false;
    const MethodInfo& method = candidate.method;
    if (notNull(Probes::ourBCIFilter)->isFilteredMethod(myClassName, method.getName(), candidate.parameters)) {
      logOnce(concat("-skip (bci_filter): ", describeMethod(myClass, candidate.method)));
      return false;
    }
    if (!matchesAny(myIncluded, candidate)) return false;
    if (!declaresCallbackExceptions(method)) {
      Logger::message(concat("Warning: ", describeMethod(myClass, candidate.method), " not instrumented by probe ",
                             myProbe.probeClassName.replace('/', '.'),
                             " because probe callbacks throw exceptions non-thrown in the method"));
      return false;
    }
    // Tracing instruments bridges like any other method, so the probe that reports its frames' exits by exception
    // must be woven into them too, or such a frame stays open on the traced stack.
    if (method.isSyntheticAndBridge() && !myProbe.isCpuTracingSupport) {
      if (shouldDebugBCI())
        logOnce(concat("-skip probe for synthetic: ", describeMethod(myClass, candidate.method), ' ',
                       candidate.returnType));
      return false;
    }
    return true;
  }

  bool matchesAny(std::span<const int> patterns, const Candidate& candidate) const {
    return std::ranges::any_of(patterns, [&](int i) {
      return wildcardMatchRS(myProbe.methodNamePatterns[i], candidate.method.getName()) &&
             wildcardMatchRS(myProbe.parameterPatterns[i], candidate.parameters) &&
             wildcardMatchRS(myProbe.returnTypePatterns[i], candidate.returnType) &&
             candidate.method.hasMatchingAnnotation(myProbe.methodAnnotationPatterns[i]);
    });
  }

  bool declaresCallbackExceptions(const MethodInfo& method) const {
    if (myProbe.callbackExceptions.isEmpty()) return true;
    RVector<RString> declared;
    method.fillExceptions(declared);
    return std::ranges::all_of(myProbe.callbackExceptions,
                               [&](const RString& name) { return declared.contains(name); });
  }

  // Made on first use, so that a class in which no method is chosen stays as it is.
  const ProbeConstants& constants() {
    if (myConstants) return *myConstants;
    ProbeConstants& created = myConstants.emplace();
    const bool forwards = myCallee != myProbe.probeClassName;
    const auto site = [&](const RString& descriptor) {
      return forwards && !descriptor.isEmpty() ? eraseForForwarder(descriptor) : descriptor;
    };
    created.onEnterDescriptor = site(myProbe.onEnterDescriptor);
    created.returnDescriptor = site(myProbe.returnDescriptor);
    created.uncaughtDescriptor = site(myProbe.uncaughtDescriptor);
    if (!forwards) myClass.findOrCreateConstantClass(myProbe.probeClassName);
    created.onEnter = callbackRef("onEnter", created.onEnterDescriptor);
    created.onReturn = callbackRef(myProbe.hasOnExit ? "onExit" : "onReturn", created.returnDescriptor);
    created.onUncaught = callbackRef(myProbe.hasOnExit ? "onExit" : "onUncaughtException", created.uncaughtDescriptor);
    if (myProbe.methodTimeUsed) {
      created.getUptimeMs = forwards ? myClass.findOrCreateMethodRef(myCallee, "uptimeMs", "()J")
                                     : myClass.findOrCreateMethodRef(CALLBACK_CLASS, "getUptimeMs", "()J");
    }
    if (myReceiverMatch == ReceiverMatch::KnownAtRunTime) {
      if (forwards) {
        created.isInstance = myClass.findOrCreateMethodRef(myCallee, "isInstance", "(Ljava/lang/Object;)Z");
      } else {
        created.instanceOf = myClass.findOrCreateConstantClass(myProbe.instanceOf);
      }
    }
    return created;
  }

  std::optional<int> callbackRef(const char* name, const RString& descriptor) {
    if (descriptor.isEmpty()) return std::nullopt;
    return myClass.findOrCreateMethodRef(myCallee, name, descriptor);
  }

  void registerWoven(const Candidate& candidate) const {
    const int id = getMethodId(myClass, candidate.method, candidate.method.isNative());
    RMethod::changeFlags(requireDB().myMethodTable.changeRow(id), METHOD_WOVEN_BY_PROBE);
    if (shouldDebugBCI() && !myProbe.isCpuTracingSupport) {
      Logger::message(
          concat("instrumented by probe: ", ProbeCreationResult::getProbeClassSignatureForLog(myProbe.probeClassName),
                 " -> ", describeMethod(myClass, candidate.method), ' ', candidate.returnType));
    }
  }

  void logOnce(const RString& line) {
    if (myClass.loggedMessages.add(line)) Logger::message(line);
  }

  const ProbeDescriptor& myProbe;
  const RString& myCallee;  // the probe's class, or its forwarder
  const std::span<const int> myIncluded;
  const std::span<const int> myExcluded;
  ClassFile& myClass;
  const RString myClassName;  // dotted
  const ReceiverMatch myReceiverMatch;
  std::optional<ProbeConstants> myConstants;
};

}  // namespace

bool instrumentClassByProbeDescriptor(const ProbeDescriptor& probe, const RString& callee,
                                      std::span<const int> includedPatterns, std::span<const int> excludedPatterns,
                                      ClassFile& classFile) {
  return ClassWeaver(probe, callee, includedPatterns, excludedPatterns, classFile).weave();
}
