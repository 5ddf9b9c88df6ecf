// The natives that register, list and switch probes.

#include "bridge/CallbackNatives.h"
#include "bridge/RequireAgent.h"
#include "foundation/SignatureUtil.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"
#include "probes/ProbeRegistration.h"
#include "probes/Probes.h"
#include "probes/TemplateClass.h"

namespace {

jstring textOrNull(JNIEnv* env, const RString& text) {
  return text.isEmpty() ? nullptr : newStringUTF(env, text);
}

RVectorSafe<RString> copyStrings(JNIEnv* env, jobjectArray array) {
  RVectorSafe<RString> strings;
  fillStringVectorFromJArray(env, array, &strings);
  return strings;
}

// When this answers false, a Java exception is pending.
bool checkMode(JNIEnv* env, PROBE_ACTIVITY_MODE mode) {
  if (mode >= PROBE_ACTIVITY_MODE::Off && mode <= PROBE_ACTIVITY_MODE::Auto) return true;
  throwException(env, concat("unsupported probeActivityMode: ", static_cast<int>(mode)));
  return false;
}

void addClassFiles(JNIEnv* env, jobjectArray classes, BytecodeRegistration& registration) {
  const jsize count = env->GetArrayLength(notNull(classes));
  for (jsize i = 0; i < count; i++) {
    const LocalRef classFile(env, static_cast<jarray>(env->GetObjectArrayElement(classes, i)));
    if (!classFile) {
      registration.endGroup();
      continue;
    }
    RVector<unsigned char> bytes;
    fillVectorFromJArray(env, &bytes, classFile.get());
    assertJNI(env);
    registration.addClass(std::move(bytes));
  }
}

}  // namespace

CALLBACK_NATIVE(void, addProbePath)(JNIEnv* env, jclass, jstring path) {
  if (!requireAgent(env)) return;
  guarded(env, [&] {
    const RString element = createRS(env, notNull(path));
    // A running JVM takes only archives. A directory still serves to find probes whose classes it can load otherwise.
    ourJVMTI->AddToSystemClassLoaderSearch(element.c_str());
    const LockHolder lock(&ourLock);
    Probes::ourProbeClassPathElements.push(element);
  });
}

CALLBACK_NATIVE(jstring, registerProbesByName)(JNIEnv* env, jclass, jobjectArray names) {
  if (!requireAgent(env)) return nullptr;
  return guarded(env, [&] { return textOrNull(env, registerProbesByName(env, copyStrings(env, names))); });
}

CALLBACK_NATIVE(jstring, registerProbesByBytecode)
(JNIEnv* env, jclass, jobjectArray classes, jboolean define, jboolean skipRetransform) {
  if (!requireAgent(env)) return nullptr;
  return guarded(env, [&] {
    BytecodeRegistration registration(define);
    addClassFiles(env, classes, registration);
    return textOrNull(env, registration.finish(env, skipRetransform));
  });
}

CALLBACK_NATIVE(void, unregisterProbes)(JNIEnv* env, jclass, jobjectArray names) {
  guarded(env, [&] { unregisterProbes(env, copyStrings(env, names)); });
}

CALLBACK_NATIVE(jstring, setProbeActivityModes)(JNIEnv* env, jclass, jobjectArray names, jintArray modes) {
  return guarded(env, [&]() -> jstring {
    RVector<PROBE_ACTIVITY_MODE> newModes;
    fillVectorFromJArray(env, &newModes, modes);
    if (newModes.isEmpty()) return nullptr;
    const RVectorSafe<RString> probeNames = copyStrings(env, names);
    R_ASSERT(probeNames.size() == newModes.size());

    for (const PROBE_ACTIVITY_MODE mode : newModes) {
      if (!checkMode(env, mode)) return nullptr;
    }
    return textOrNull(env, Probes::changeProbeActivityModes(env, &probeNames, &newModes));
  });
}

CALLBACK_NATIVE(jobjectArray, getProbes)(JNIEnv* env, jclass, jint mode) {
  return guarded(env, [&]() -> jobjectArray {
    const auto wanted = static_cast<PROBE_ACTIVITY_MODE>(mode);
    if (!checkMode(env, wanted)) return nullptr;
    RVectorSafe<RString> names;
    Probes::getTopProbeClasses(&names, wanted);
    return newStringArray(env, &names);
  });
}

CALLBACK_NATIVE(jboolean, isProbeOn)(JNIEnv* env, jclass, jstring name) {
  return guarded(env, [&] {
    const TopProbe* probe = Probes::findTopProbe(createRS(env, name).replace('/', '.'));
    return probe != nullptr && !probe->isOff();
  });
}

CALLBACK_NATIVE(jstring, validateMethodPattern)(JNIEnv* env, jclass, jstring pattern) {
  return guarded(env, [&] {
    if (pattern == nullptr) return newStringUTF(env, "methodPattern is null");
    RString parts[6];
    return textOrNull(env, SignatureUtil::parseMethodPattern(createRS(env, pattern), parts[0], parts[1], parts[2],
                                                             parts[3], parts[4], parts[5]));
  });
}

CALLBACK_NATIVE(jbyteArray, patchTemplateClass)(JNIEnv* env, jclass, jobjectArray macrosAndValues) {
  return guarded(env, [&] { return patchTemplateClass(env, macrosAndValues); });
}
