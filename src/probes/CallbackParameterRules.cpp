#include "probes/CallbackParameterRules.h"

namespace {

using Kind = CallbackParameterKind;

// The text of the rule that a parameter breaks, or null.
using Violation = const char*;

// Checks the parameters of one callback in their order.
class ParameterRules {
 public:
  ParameterRules(const MethodInfo& callback, const MethodInfo* onEnter, RString& instanceOf, bool hasInstanceOf)
      : myIsOnEnter(callback.getName() == "onEnter"),
        mySeesValue(callback.getName() == "onReturn" || callback.getName() == "onExit"),
        mySeesException(callback.getName() == "onUncaughtException" || callback.getName() == "onExit"),
        myOnEnter(onEnter),
        myInstanceOf(instanceOf),
        myHasInstanceOf(hasInstanceOf) {
    R_ASSERT(myIsOnEnter || mySeesValue || mySeesException);
  }

  // The one rule that does not end the checks of its parameter.
  Violation checkThisIsFirst(const CallbackParameter& parameter) {
    if (parameter.kind != Kind::This || parameter.out) return nullptr;
    return once(Kind::This, "parameter with @This annotation already exists");
  }

  Violation check(const CallbackParameter& parameter) {
    if (parameter.kind == Kind::NotAnnotated) return "parameter must be annotated";
    if (parameter.kind == Kind::Ambiguous) return "more than 1 callback annotation";
    if (parameter.out && parameter.kind != Kind::Params) return "@Out must be used only with @Params";
    if (parameter.out && !myIsOnEnter) return "@Out must be used only in onEnter()";
    return checkKind(parameter);
  }

  bool lacksThrownException() const { return mySeesException && !myAccepted.contains(Kind::ThrownException); }

 private:
  Violation checkKind(const CallbackParameter& parameter) {
    const RString& type = parameter.type;
    switch (parameter.kind) {
      case Kind::Param:
        return parameter.index >= 1 ? nullptr : "invalid @Param annotation: index must be 1 or greater";
      case Kind::Params:
        if (type != "[Ljava/lang/Object;") return "@Params must be Object[]";
        return once(Kind::Params, "parameter with @Params annotation already exists");
      case Kind::This:
        return checkThis(type);
      case Kind::ReturnValue:
        return mySeesValue ? nullptr : "@ReturnValue is only allowed in onReturn() and onExit()";
      case Kind::ThrownException:
        return checkThrownException(type);
      case Kind::OnEnterResult:
        return checkOnEnterResult(type);
      case Kind::MethodTimeMs:
        if (myIsOnEnter) return "@MethodTimeMs is not allowed in onEnter()";
        if (type != "J") return "parameter annotated with @MethodTimeMs must be long";
        return once(Kind::MethodTimeMs, "parameter with @MethodTimeMs annotation already exists");
      case Kind::MethodName:
      case Kind::MethodSignature:
      case Kind::MethodParameterTypes:
        if (type == "Ljava/lang/String;") return nullptr;
        return "parameters annotated with @MethodName and @MethodSignature must be of type java.lang.String";
      case Kind::ClassRef:
        if (type == "Ljava/lang/Class;") return nullptr;
        return "parameter annotated with @ClassRef must be of type java.lang.Class";
      default:
        Logger::error(concat("unexpected callback parameter kind: ", static_cast<int>(parameter.kind)));
    }
  }

  Violation checkThis(const RString& type) {
    if (!type.startsWith("L")) return "@This must be a reference type";
    const RString className = type.substring(1, type.length() - 1);
    if (myHasInstanceOf) {
      if (className == "java/lang/Object") return nullptr;
      return "in probes annotated with @InstanceOf, parameters annotated with @This must be of type java.lang.Object";
    }
    if (myInstanceOf.isEmpty()) myInstanceOf = className;
    if (myInstanceOf == className) return nullptr;
    return "parameters with @This annotation must have the same types in all callbacks";
  }

  Violation checkThrownException(const RString& type) {
    if (!mySeesException) return "@ThrownException is only allowed in onUncaughtException() and onExit()";
    if (type != "Ljava/lang/Throwable;") return "parameter annotated with @ThrownException must be java.lang.Throwable";
    return once(Kind::ThrownException, "parameter with @ThrownException annotation already exists");
  }

  Violation checkOnEnterResult(const RString& type) {
    if (myIsOnEnter) return "@OnEnterResult is not allowed in onEnter()";
    if (myOnEnter == nullptr) return "@OnEnterResult cannot be used unless you define onEnter()";
    if (type != myOnEnter->getReturnType()) {
      return "type of parameter annotated with @OnEnterResult and onEnter() return type must be the same";
    }
    return once(Kind::OnEnterResult, "parameter with @OnEnterResult annotation already exists");
  }

  Violation once(Kind kind, Violation repeated) {
    if (myAccepted.contains(kind)) return repeated;
    myAccepted.push(kind);
    return nullptr;
  }

  const bool myIsOnEnter;
  const bool mySeesValue;
  const bool mySeesException;
  const MethodInfo* const myOnEnter;
  RString& myInstanceOf;
  const bool myHasInstanceOf;
  RVector<Kind> myAccepted;  // of the kinds that a callback may take only once
};

}  // namespace

RVectorSafe<CallbackParameter> createCallbackParameters(const RString& className, const MethodInfo* callback,
                                                        const MethodInfo* onEnter, RString& instanceOf,
                                                        bool hasInstanceOf, ProbeCreationResult* result,
                                                        bool requireThrownException) {
  RVectorSafe<CallbackParameter> parameters;
  if (callback == nullptr) return parameters;
  callback->fillCallbackParameters(parameters);

  ParameterRules rules(*callback, onEnter, instanceOf, hasInstanceOf);
  for (int i = 0; i < parameters.size(); i++) {
    for (const Violation violation : {rules.checkThisIsFirst(parameters[i]), rules.check(parameters[i])}) {
      if (violation != nullptr) result->addError(className, callback->getName(), i, violation);
    }
  }
  if (requireThrownException && rules.lacksThrownException()) {
    result->addError(className, callback->getName(),
                     "parameter with @ThrownException annotation is required but not found");
  }
  return parameters;
}
