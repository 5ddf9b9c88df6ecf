#pragma once

#include "foundation/RString.h"

// What woven code passes in a parameter of a probe's callback. Named after the annotations of com.quorvex.probes.
enum class CallbackParameterKind {
  Param,
  Params,
  This,
  ReturnValue,
  ThrownException,
  OnEnterResult,
  MethodTimeMs,
  MethodName,
  MethodSignature,
  MethodParameterTypes,
  ClassRef,
  NotAnnotated,
  Ambiguous,  // more than one of the annotations
};

struct CallbackParameter {
  RString type;  // a field descriptor
  CallbackParameterKind kind = CallbackParameterKind::NotAnnotated;
  int index = -1;    // the value of @Param, which counts from 1
  bool out = false;  // carries @Out
};
