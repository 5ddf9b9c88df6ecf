// Which loaded classes are retransformed when probes come, go or change their mode.

#include <algorithm>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiReferences.h"
#include "probes/ClassRetransformation.h"
#include "probes/ProbeNames.h"
#include "probes/Probes.h"
#include "probes/WovenCalls.h"

namespace {

// The Java half's index of the loaded classes, built at the first question.
class ClassTree {
 public:
  ClassTree(JNIEnv* env, const LoadedClasses& classes) : myEnv(env), myClasses(classes), myTree(env, nullptr) {}

  bool isInstanceOf(jclass type, const RString& className) {
    if (!myTree) build();
    const LocalRef name(myEnv, notNull(newStringUTF(myEnv, className)));
    const jboolean answer = myEnv->CallBooleanMethod(myTree.get(), myIsInstanceOf, type, name.get());
    assertJNI(myEnv);
    return answer == JNI_TRUE;
  }

 private:
  void build() {
    const LocalRef treeClass(myEnv, findClass(myEnv, "com/quorvex/runtime/ClassTree"));
    const auto method = [&](const char* name, const char* descriptor) {
      return notNull(myEnv->GetMethodID(treeClass.get(), name, descriptor));
    };
    const jmethodID addClass = method("addClass", "(Ljava/lang/Class;)V");
    myIsInstanceOf = method("isInstanceOf", "(Ljava/lang/Class;Ljava/lang/String;)Z");

    myTree.reset(notNull(myEnv->NewObject(treeClass.get(), method("<init>", "()V"))));
    for (jclass type : myClasses) {
      myEnv->CallVoidMethod(myTree.get(), addClass, type);
      assertJNI(myEnv);
    }
  }

  JNIEnv* const myEnv;
  const LoadedClasses& myClasses;
  LocalRef<jobject> myTree;
  jmethodID myIsInstanceOf = nullptr;
};

// A probe class that was loaded before this registration has real callbacks, or the empty ones of an earlier one.
bool mayHaveWrongCallbacks(const ProbeDescriptor& descriptor) {
  return descriptor.status == PROBE_ADDED && (descriptor.topProbe->isOff() || descriptor.topProbe->hasBeenEmptied);
}

// What is needed of an added or removed probe to find its classes. A copy, because that search runs without ourLock.
struct ChangedProbe {
  explicit ChangedProbe(const ProbeDescriptor& descriptor)
      : className(descriptor.probeClassName),
        supertypes(descriptor.retransformIfInstanceOf),
        selectsOwnClass(mayHaveWrongCallbacks(descriptor)) {
    for (int i = 0; i < descriptor.patternCount(); i++) {
      if (!descriptor.excludingFlags[i]) classPatterns.push(descriptor.classPatterns[i]);
    }
  }

  bool selects(jclass type, const RString& name, ClassTree& tree) const {
    if (isSameClassName(className, name)) return selectsOwnClass;
    const auto isSubtype = [&](const RString& supertype) { return tree.isInstanceOf(type, supertype); };
    return std::ranges::any_of(classPatterns, [&](const RString& pattern) {
      return Probes::isProbeApplicable(name, pattern) &&
             (supertypes.isEmpty() || !pattern.contains("*") || std::ranges::any_of(supertypes, isSubtype));
    });
  }

  RString className;
  RVectorSafe<RString> supertypes;
  bool selectsOwnClass;
  RVectorSafe<RString> classPatterns;
};

// One step under the lock, so that a change made by another thread is either in the answer or left for that thread.
// It comes before the loaded classes are listed, so that whatever is loaded later meets the settled registry. A probe
// of another registration whose forwarder is not made yet is left to that registration, which weaves it once it is.
RVector<ChangedProbe> settleChangedProbes() {
  const LockHolder lock(&ourLock);
  RVector<ChangedProbe> changed;
  const auto waits = [](const ProbeDescriptor& descriptor) {
    return descriptor.status == PROBE_ADDED && WovenCalls::awaitsForwarder(descriptor);
  };
  for (const auto& descriptor : Probes::ourProbeDescriptors) {
    if (descriptor->status != PROBE_APPLIED && !descriptor->isCpuTracingSupport && !waits(*descriptor)) {
      changed.push(ChangedProbe(*descriptor));
    }
  }
  Probes::ourProbeDescriptors.removeIf([](const auto& descriptor) { return descriptor->status == PROBE_REMOVED; });
  for (const auto& descriptor : Probes::ourProbeDescriptors) {
    if (!waits(*descriptor)) descriptor->status = PROBE_APPLIED;
  }
  return changed;
}

bool isInterface(jclass type) {
  jboolean answer = JNI_FALSE;
  CHECK_JVMTI(ourJVMTI->IsInterface(type, &answer));
  return answer == JNI_TRUE;
}

void setAttachTag(jclass type, jlong tag) {
  // Whoever retransforms the marked classes disposes of the environment under the lock.
  const LockHolder lock(&ourLock);
  if (ourJVMTI2 != nullptr) CHECK_JVMTI(ourJVMTI2->SetTag(type, tag));
}

// Classes to retransform, each with its line for the log. They are global references, so that the loaded classes can
// be released before the retransformation.
struct Selection {
  explicit Selection(JNIEnv* env) : classes(env) {}

  void add(jclass type, RString line) {
    classes.push(type);
    lines.push(std::move(line));
  }

  RString retransform(JNIEnv* env, const char* successLine, const RString& failurePrefix) const {
    if (classes.isEmpty()) return {};
    RString failure = retransformClasses(NoLock(), env, classes.all(), failurePrefix);
    if (failure.isEmpty()) Logger::message(successLine);
    return failure;
  }

  GlobalClasses classes;
  RVectorSafe<RString> lines;
};

Selection selectTargets(JNIEnv* env, const RVector<ChangedProbe>& changed, bool onAttach) {
  const LoadedClasses loaded(env);
  ClassTree tree(env, loaded);
  Selection selection(env);
  for (jclass type : loaded) {
    if (!isModifiableClass(type) || isInterface(type)) continue;
    const RString name = getClassNameJVMTI(type, nullptr);
    if (name.endsWith("]")) continue;

    const ChangedProbe* probe =
        std::ranges::find_if(changed, [&](const ChangedProbe& each) { return each.selects(type, name, tree); });
    if (probe == changed.end()) {
      if (onAttach) setAttachTag(type, TAG_LOADED_BEFORE_ATTACH);
    } else if (!shouldNeverRetransform(name)) {
      if (!onAttach) setAttachTag(type, 0);
      selection.add(type, concat(name, " <<< ", ProbeCreationResult::getProbeClassSignatureForLog(probe->className)));
    }
  }
  return selection;
}

}  // namespace

RString Probes::retransformClassesForChangedProbes(JNIEnv* env, const RString& context, bool onAttach) {
  // One at a time: a registration that finds its probe settled by another must not return before that one has woven
  // it, or the calls that it makes next would be missed. Taken before ourLock, which nothing holds here.
  static RLock& retransformation = immortal<RLock>("probe retransformation");
  R_ASSERT(!ourLock.isHeldByThisThread());
  const LockHolder serial(&retransformation);
  const RVector<ChangedProbe> changed = settleChangedProbes();
  const Selection selection = selectTargets(env, changed, onAttach);

  const RString title = concat("Classes to retransform: ", selection.classes.size(), " (", context, ')');
  Logger::message((title + sortedLines(selection.lines)).replace('/', '.'));
  return selection.retransform(env, "Class retransform completed (2)",
                               concat("Class retransform failed: ", context, onAttach ? " 1 " : " 0 "));
}

RString Probes::retransformProbes(JNIEnv* env, const RVectorSafe<RString>& probeClassNames) {
  Selection selection(env);
  {
    const LoadedClasses loaded(env);
    Logger::message(
        concat("retransformProbes: loaded classes: ", loaded.size(), " probeClassNames: ", probeClassNames.size()));
    for (jclass type : loaded) {
      RString name = getClassNameJVMTI(type, nullptr);
      if (probeClassNames.contains(name) && isModifiableClass(type)) selection.add(type, std::move(name));
    }
  }
  Logger::message(concat("Probe classes to retransform: ", selection.classes.size(), sortedLines(selection.lines)));
  return selection.retransform(env, "Probe classes retransform completed", "Probe classes retransform failed: ");
}

RString Probes::changeProbeActivityModes(JNIEnv* env, const RVectorSafe<RString>* names,
                                         const RVector<PROBE_ACTIVITY_MODE>* modes) {
  R_ASSERT(notNull(names)->size() == notNull(modes)->size());
  if (names->isEmpty()) return {};

  RVectorSafe<RString> changedClasses;
  {
    const LockHolder lock(&ourLock);
    for (TopProbe* probe : ourTopProbes) {
      const int index = names->indexOf(probe->name);
      if (index < 0 || modes->get(index) == probe->mode) continue;
      probe->mode = modes->get(index);
      appendProbeClassNames(*probe, &changedClasses);
    }
  }
  if (!changedClasses.isEmpty()) return retransformProbes(env, changedClasses);

  Logger::message(concat("Changing probe activity modes: nothing has changed: \n  ", joinTexts(*names, "\n  ")));
  return {};
}
