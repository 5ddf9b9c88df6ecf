#pragma once

#include "classfile/MethodInfo.h"
#include "probes/ProbeCreationResult.h"

// The parameters of a probe's callback; none for a null callback. Each parameter that breaks a rule adds an error to
// the result, under the dotted `className`.
//
// `onEnter` is the probe's entry callback, or null. `instanceOf` is shared by all callbacks of the probe: without
// @InstanceOf, the first @This parameter sets it to its own type.
RVectorSafe<CallbackParameter> createCallbackParameters(const RString& className, const MethodInfo* callback,
                                                        const MethodInfo* onEnter, RString& instanceOf,
                                                        bool hasInstanceOf, ProbeCreationResult* result,
                                                        bool requireThrownException);
