// The one gate through which a class file becomes a probe.

#include <algorithm>

#include "classfile/ClassFile.h"
#include "foundation/SignatureUtil.h"
#include "probes/CallbackParameterRules.h"
#include "probes/Probes.h"

namespace {

using Kind = CallbackParameterKind;

// The probe annotations of a class, as they were written.
struct ProbeAnnotations {
  explicit ProbeAnnotations(const ClassFile& classFile) {
    classFile.fillMethodPatterns(patterns, instanceOf, retransformIfInstanceOf, discardThrownException);
  }

  RVectorSafe<RString> patterns;
  RString instanceOf;
  RVectorSafe<RString> retransformIfInstanceOf;
  bool discardThrownException = false;
};

RString descriptorOf(const MethodInfo* callback) {
  return callback != nullptr ? callback->getDescriptor() : RString();
}

bool returnsValue(const MethodInfo* callback) {
  return callback != nullptr && !callback->isVoid();
}

class ProbeValidation {
 public:
  ProbeValidation(const ClassFile& classFile, ProbeCreationResult& result)
      : myClass(classFile),
        myResult(result),
        myAnnotations(classFile),
        myName(classFile.getSignature().replace('/', '.')),
        myInstanceOf(myAnnotations.instanceOf) {}

  void run(PROBE_STATUS status) {
    myResult.scannedClasses.push(myName);
    myClass.fillInnerClassNames(myResult.innerClassNames);
    if (myAnnotations.patterns.isEmpty()) return;

    if ((myClass.getAccessFlags() & ACC_PUBLIC) == 0) return fail("class must be public");
    // Woven calls name a class, so the probed methods would throw IncompatibleClassChangeError.
    if ((myClass.getAccessFlags() & ACC_INTERFACE) != 0) return fail("class must not be an interface");
    if (const char* error = findCallbacks()) return fail(error);
    if (const char* error = checkCombination()) return fail(error);

    findCallbackReturnType();
    checkAccess();
    warnAboutMissingExit();
    readParameters();
    if (myResult.isOK()) checkResultsAreUsed();
    if (!myResult.isOK()) return;

    std::unique_ptr<ProbeDescriptor> descriptor = createDescriptor();
    descriptor->status = status;
    addTargets(*descriptor);
    myResult.descriptors.push(std::move(descriptor));
  }

 private:
  void fail(const RString& error) { myResult.addError(myName, error); }

  const MethodInfo* returnCallback() const { return myOnExit != nullptr ? myOnExit : myOnReturn; }
  const MethodInfo* uncaughtCallback() const { return myOnExit != nullptr ? myOnExit : myOnUncaught; }

  // This and the next answer the first error, or null.
  const char* findCallbacks() {
    bool more = false;
    myOnEnter = myClass.findFirstMethod("onEnter", more);
    if (more) return "more than one method onEnter()";
    myOnReturn = myClass.findFirstMethod("onReturn", more);
    if (more) return "more than one method onReturn()";
    myOnUncaught = myClass.findFirstMethod("onUncaughtException", more);
    if (more) return "more than one method onUncaughtException()";
    if (myClass.findFirstMethod("onUncaughtExceptionExt", more) != nullptr) {
      return "onUncaughtExceptionExt() callback is not supported: use @DiscardThrownException annotation with either "
             "onExit() or onUncaughtException()";
    }
    myOnExit = myClass.findFirstMethod("onExit", more);
    return more ? "more than one method onExit()" : nullptr;
  }

  const char* checkCombination() const {
    if (myOnEnter == nullptr && returnCallback() == nullptr && uncaughtCallback() == nullptr) {
      return "no callbacks found (onEnter(), onExit(), onReturn() or onUncaughtException())";
    }
    if (myOnExit != nullptr && myOnUncaught != nullptr) {
      return "onExit() and onUncaughtException() callbacks cannot be used together";
    }
    if (myOnExit != nullptr && myOnReturn != nullptr)
      return "onExit() and onReturn() callbacks cannot be used together";
    if (myAnnotations.discardThrownException && uncaughtCallback() == nullptr) {
      return "@DiscardThrownException annotation can be used only when onExit() or onUncaughtException() callback is "
             "present";
    }
    if (!myAnnotations.discardThrownException && returnsValue(myOnUncaught)) {
      return "onUncaughtException() callback must be void unless @DiscardThrownException annotation is present";
    }
    return nullptr;
  }

  // An onUncaughtException that discards the exception supplies the method's result, just as onReturn may.
  void findCallbackReturnType() {
    const MethodInfo* discarding = myAnnotations.discardThrownException ? myOnUncaught : nullptr;
    if (returnsValue(returnCallback())) {
      myCallbackReturnType = returnCallback()->getReturnType();
      if (discarding != nullptr && discarding->getReturnType() != myCallbackReturnType) {
        fail("onUncaughtException() and onReturn() callback return types are different");
      }
    } else if (returnsValue(discarding)) {
      myCallbackReturnType = discarding->getReturnType();
    }
  }

  void checkAccess() {
    for (const MethodInfo* callback : {myOnEnter, myOnReturn, myOnUncaught, myOnExit}) {
      if (callback != nullptr && !(callback->isPublic() && callback->isStatic())) {
        myResult.addError(myName, callback->getName(), "callback must be public static");
      }
    }
  }

  void warnAboutMissingExit() const {
    if (myOnEnter == nullptr || (myOnReturn == nullptr) == (myOnUncaught == nullptr)) return;
    const char* gap =
        myOnReturn != nullptr ? "onReturn() without onUncaughtException()" : "onUncaughtException() without onReturn()";
    Logger::message(concat("warning: probe class ", myName, ": onEnter() and ", gap, "; consider using onExit()"));
  }

  void readParameters() {
    const auto read = [this](const MethodInfo* callback) {
      return createCallbackParameters(myName, callback, myOnEnter, myInstanceOf, !myAnnotations.instanceOf.isEmpty(),
                                      &myResult, myAnnotations.discardThrownException);
    };
    myOnEnterParameters = read(myOnEnter);
    myReturnParameters = read(returnCallback());
    myUncaughtParameters = read(uncaughtCallback());
    if (myInstanceOf == "java/lang/Object") myInstanceOf = "";
  }

  bool exitTakes(Kind kind) const {
    return std::ranges::count(myReturnParameters, kind, &CallbackParameter::kind) != 0 ||
           std::ranges::count(myUncaughtParameters, kind, &CallbackParameter::kind) != 0;
  }

  void checkResultsAreUsed() {
    // A probe that is switched off must be able to hand the method's own value on.
    const auto isMethodResult = [this](const CallbackParameter& parameter) {
      return parameter.kind == Kind::ReturnValue && parameter.type == myCallbackReturnType;
    };
    if (returnsValue(returnCallback()) && std::ranges::none_of(myReturnParameters, isMethodResult)) {
      myResult.addError(myName, returnCallback()->getName(),
                        "parameter with @ReturnValue annotation and matching return type is required but not found");
    }
    if (returnsValue(myOnEnter) && !exitTakes(Kind::OnEnterResult)) {
      fail("onEnter()'s return value is not used; either use it via @OnEnterResult or make onEnter() void");
    }
  }

  RVectorSafe<RString> collectExceptions() const {
    RVectorSafe<RString> declared;
    for (const MethodInfo* callback : {myOnEnter, returnCallback(), uncaughtCallback()}) {
      if (callback != nullptr) callback->fillExceptions(declared);
    }
    RVectorSafe<RString> distinct;
    for (const RString& name : declared) {
      if (!distinct.contains(name)) distinct.push(name);
    }
    return distinct;
  }

  std::unique_ptr<ProbeDescriptor> createDescriptor() const {
    auto probe = std::make_unique<ProbeDescriptor>(myClass.getSignature(), Probes::findOrCreateTopProbe(myName));
    probe->instanceOf = myInstanceOf;
    probe->onEnterDescriptor = descriptorOf(myOnEnter);
    probe->onEnterParameters = myOnEnterParameters;
    probe->returnDescriptor = descriptorOf(returnCallback());
    probe->returnParameters = myReturnParameters;
    probe->uncaughtDescriptor = descriptorOf(uncaughtCallback());
    probe->uncaughtParameters = myUncaughtParameters;
    probe->callbackReturnType = myCallbackReturnType;
    probe->callbackExceptions = collectExceptions();
    probe->discardThrownException = myAnnotations.discardThrownException;
    probe->hasOnExit = myOnExit != nullptr;
    probe->onEnterResultUsed = exitTakes(Kind::OnEnterResult);
    probe->methodTimeUsed = exitTakes(Kind::MethodTimeMs);
    return probe;
  }

  void addTargets(ProbeDescriptor& probe) {
    if (!myInstanceOf.isEmpty()) probe.retransformIfInstanceOf.push(myInstanceOf.replace('/', '.'));
    for (const RString& name : myAnnotations.retransformIfInstanceOf) probe.retransformIfInstanceOf.push(name.trim());
    for (const RString& pattern : myAnnotations.patterns) addPattern(probe, pattern.trim());

    if (probe.classPatterns.contains("*") && probe.retransformIfInstanceOf.isEmpty() && !probe.isCpuTracingSupport) {
      Logger::message(
          concat("warning: possible performance issue: probe class pattern is \"*\", none of @InstanceOf, @This, "
                 "@RetransformIfInstanceOf specified: ",
                 myName));
    }
  }

  void addPattern(ProbeDescriptor& probe, const RString& pattern) {
    const bool excluding = pattern.startsWith("-");
    RString classes, methods, parameters, returnType, classAnnotation, methodAnnotation;
    const RString error = SignatureUtil::parseMethodPattern(pattern.substring(excluding ? 1 : 0), classes, methods,
                                                            parameters, returnType, classAnnotation, methodAnnotation);
    if (!error.isEmpty()) return fail(error);
    probe.addMethodPattern(classes, methods, parameters, returnType, classAnnotation, methodAnnotation, excluding);
  }

  const ClassFile& myClass;
  ProbeCreationResult& myResult;
  const ProbeAnnotations myAnnotations;
  const RString myName;  // dotted

  const MethodInfo* myOnEnter = nullptr;
  const MethodInfo* myOnReturn = nullptr;
  const MethodInfo* myOnUncaught = nullptr;
  const MethodInfo* myOnExit = nullptr;

  RString myInstanceOf;
  RString myCallbackReturnType;
  RVectorSafe<CallbackParameter> myOnEnterParameters;
  RVectorSafe<CallbackParameter> myReturnParameters;
  RVectorSafe<CallbackParameter> myUncaughtParameters;
};

}  // namespace

void Probes::createProbeDescriptor(const RVector<unsigned char>* bytes, PROBE_STATUS status,
                                   ProbeCreationResult* result, RString* className) {
  DataInput in(*notNull(bytes));
  notNull(result);
  // The class-file model reads annotations only when asked, so any step may find the bytes malformed.
  try {
    const ClassFile classFile(in);
    if (!classFile.parseFailed()) {
      if (className != nullptr) *className = classFile.getSignature();
      return ProbeValidation(classFile, *result).run(status);
    }
  } catch (const ZFXRuntimeException&) {
    Logger::exceptionCaught();
  }
  result->addError("invalid class file");
}
