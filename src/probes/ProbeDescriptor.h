#pragma once

#include "classfile/CallbackParameter.h"
#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "probes/TopProbe.h"

enum PROBE_STATUS : int {
  PROBE_APPLIED = 0,  // the loaded classes are woven with it
  PROBE_ADDED = 1,    // registered; the classes loaded before that are still to be retransformed
  PROBE_REMOVED = 2,  // unregistered; kept only to tell which classes to retransform
};

// The compiled form of one probe class: where its callbacks go, and what they take and return.
//
// Validation fills it, and a ProbeCreationResult owns it until the registry does. From then on it is read under
// ourLock, and only `status` and `hasBeenWoven` change. A pointer to it is good only while that lock is held.
class ProbeDescriptor {
 public:
  // These two enter and leave the top probe's list. They take ourLock.
  ProbeDescriptor(RString probeClassName, TopProbe* topProbe);
  ~ProbeDescriptor();

  ProbeDescriptor(const ProbeDescriptor&) = delete;
  ProbeDescriptor& operator=(const ProbeDescriptor&) = delete;

  // Takes the parts as SignatureUtil::parseMethodPattern gives them.
  void addMethodPattern(const RString& classPattern, const RString& methodNamePattern, const RString& parameterPattern,
                        const RString& returnTypePattern, const RString& classAnnotationPattern,
                        const RString& methodAnnotationPattern, bool excluding);

  int patternCount() const { return classPatterns.size(); }
  const RString& getCallbackReturnType() const { return callbackReturnType; }

  const RString probeClassName;  // internal form
  TopProbe* const topProbe;
  // The built-in probe that stands in for exception events. It goes wherever tracing goes, whatever its patterns say.
  const bool isCpuTracingSupport;
  PROBE_STATUS status = PROBE_ADDED;
  // The hook has woven it into a class, at some time. The hook weaves whatever the status, so a probe that is still
  // PROBE_ADDED may be in the classes loaded since it came.
  bool hasBeenWoven = false;
  // The forwarder that classes of other loaders than the boot loader call, once there is one; see WovenCalls.
  int forwarderId = -1;

  // Element i of each of these describes target pattern i. Names are as Java source has them, but annotations are type
  // descriptors, or empty for "any".
  RVectorSafe<RString> classPatterns;
  RVectorSafe<RString> methodNamePatterns;
  RVectorSafe<RString> parameterPatterns;
  RVectorSafe<RString> returnTypePatterns;
  RVectorSafe<RString> classAnnotationPatterns;
  RVectorSafe<RString> methodAnnotationPatterns;
  RVector<bool> excludingFlags;

  RString instanceOf;                            // internal name of the type that the receiver must have; empty for any
  RVectorSafe<RString> retransformIfInstanceOf;  // dotted; if not empty, '*' selects only loaded subtypes of these

  // The three callback slots. A slot is empty exactly when its method descriptor is.
  RString onEnterDescriptor;
  RVectorSafe<CallbackParameter> onEnterParameters;
  RString returnDescriptor;  // of onExit, else of onReturn
  RVectorSafe<CallbackParameter> returnParameters;
  RString uncaughtDescriptor;  // of onExit, else of onUncaughtException
  RVectorSafe<CallbackParameter> uncaughtParameters;

  RString callbackReturnType;               // the type descriptor of what the exit callbacks return; empty for void
  RVectorSafe<RString> callbackExceptions;  // internal names from the callbacks' throws clauses, each once

  bool discardThrownException = false;
  bool hasOnExit = false;          // both exit slots hold onExit
  bool onEnterResultUsed = false;  // an exit callback takes @OnEnterResult, so the woven method keeps it in a local
  bool methodTimeUsed = false;     // likewise for @MethodTimeMs and the start time
};

// "a.b.C*" gives "La/b/C*;". An empty name stays empty.
RString className2signature(const RString& className);
