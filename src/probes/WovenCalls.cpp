#include "probes/WovenCalls.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "classfile/ForwarderClass.h"
#include "classfile/MethodInfo.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/RLock.h"
#include "options/AgentState.h"
#include "platform/AgentPermission.h"
#include "platform/ExitGate.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JavaGlobals.h"
#include "platform/JniResources.h"
#include "platform/JvmOutOfMemory.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"
#include "probes/AwaitedClasses.h"
#include "probes/Probes.h"

namespace {

using Kind = CallbackParameterKind;

constexpr const char* LINKER_CLASS = WOVEN_CALLS_CLASS;
// What the linker makes for a forwarder, WovenCalls.Links, whose fields are read by name.
constexpr const char* LINKS_CLASS = "com/quorvex/runtime/WovenCalls$Links";
constexpr const char* LINK_DESCRIPTOR =
    "(Ljava/lang/Class;[Ljava/lang/String;[Ljava/lang/String;)Lcom/quorvex/runtime/WovenCalls$Links;";
constexpr const char* RETARGET_DESCRIPTOR =
    "(Lcom/quorvex/runtime/WovenCalls$Links;Ljava/lang/invoke/MethodHandles$Lookup;Ljava/lang/Class;"
    "[Ljava/lang/String;[Ljava/lang/String;)Ljava/lang/String;";
constexpr const char* RETARGET_DEFINED_DESCRIPTOR =
    "(Lcom/quorvex/runtime/WovenCalls$Links;Ljava/lang/invoke/MethodHandles$Lookup;Ljava/lang/Class;"
    "[Ljava/lang/String;[Ljava/lang/String;[[Ljava/lang/Class;)Ljava/lang/String;";
constexpr const char* SITE_DESCRIPTOR = "Ljava/lang/invoke/MutableCallSite;";
constexpr const char* SITES_DESCRIPTOR = "[Ljava/lang/invoke/MutableCallSite;";
// How many frames of the agent's own may lie between a registration's native and the program's code that called it.
constexpr jint MOST_FRAMES_TO_THE_REGISTRANT = 8;
// No JDK class has a name that begins so, and no loader but the boot loader may define one.
constexpr const char* FORWARDER_PREFIX = "java/lang/Mirevantor$";
constexpr std::string_view DOTTED_FORWARDER_PREFIX = "java.lang.Mirevantor$";
// A name can be taken only by an earlier load of the agent into this JVM.
constexpr int MOST_NAMES_TRIED = 16;

// One forwarder, from the time its id is given. The members below `className` change once, under ourLock, when it is
// defined; until then only the thread that makes it touches the others, and afterwards nothing changes them.
struct Forwarder {
  RString kind;    // "Callback" or "Probe"
  RString target;  // internal name of the class whose methods it forwards to
  RVector<ForwardedMethod> methods;
  RVector<RString> targetDescriptors;  // of the targets of `methods`; empty for those that call the agent's own
  RString instanceOf;                  // binary name, for isInstance

  RString className;
  // A global reference, or null where no loader had the target or its probe is unregistered; changed only under
  // ourMaking, and read only there.
  jclass targetClass = nullptr;
  jobject links = nullptr;  // a global reference to what the linker made, or null where no method forwards
  bool isBootTarget = false;
  // Its target was found among the classes that loaders had defined, and a later one of its name takes its place;
  // changed only under ourMaking.
  bool followsDefinitions = false;
  bool isDefined = false;
  jclass forwarderClass = nullptr;  // a global reference, once defined

  // Whether it forwards what `other` would, of a target of the same name. A registration of a probe's class that was
  // registered before, with the same callbacks, takes its forwarder again.
  bool describesAlike(const Forwarder& other) const {
    if (target != other.target || instanceOf != other.instanceOf || targetDescriptors != other.targetDescriptors ||
        methods.size() != other.methods.size()) {
      return false;
    }
    for (int i = 0; i < methods.size(); i++) {
      const ForwardedMethod& mine = methods[i];
      const ForwardedMethod& theirs = other.methods[i];
      if (mine.name != theirs.name || mine.descriptor != theirs.descriptor ||
          mine.fallback.returnedParameter != theirs.fallback.returnedParameter ||
          mine.fallback.thrownParameter != theirs.fallback.thrownParameter ||
          mine.fallback.minusOne != theirs.fallback.minusOne) {
        return false;
      }
    }
    return true;
  }
};

// By id. Never shrinks, since the JVM keeps the forwarders for good.
RVector<Forwarder*>& ourForwarders = immortal<RVector<Forwarder*>>();
int ourCallbackForwarder = -1;
std::atomic<int> ourNextName{0};

// Held while forwarders are made, linked again or let go, which runs Java: before ourLock, never under it.
RLock& ourMaking = immortal<RLock>("forwarders");

int indexOf(std::span<const CallbackParameter> parameters, Kind kind, std::string_view type) {
  for (size_t i = 0; i < parameters.size(); i++) {
    if (parameters[i].kind == kind && (type.empty() || parameters[i].type.view() == type)) return static_cast<int>(i);
  }
  return -1;
}

// As the empty callbacks of a probe that is switched off: see EmptyCallbacks.
Fallback exitFallback(const RString& descriptor, std::span<const CallbackParameter> parameters, bool rethrows) {
  const RString returnType = MethodInfo::getReturnTypeBySignature(descriptor);
  Fallback fallback;
  if (returnType != "V") fallback.returnedParameter = indexOf(parameters, Kind::ReturnValue, returnType);
  if (rethrows) fallback.thrownParameter = indexOf(parameters, Kind::ThrownException, {});
  return fallback;
}

ForwardedMethod& addMethod(Forwarder& forwarder, const char* name, const RString& targetDescriptor,
                           const RString& siteDescriptor, Fallback fallback) {
  forwarder.targetDescriptors.push(targetDescriptor);
  ForwardedMethod& method = forwarder.methods.push({});
  method.name = name;
  method.descriptor = siteDescriptor;
  method.fallback = fallback;
  return method;
}

void addCallback(Forwarder& forwarder, const char* name, const RString& descriptor, Fallback fallback) {
  if (!descriptor.isEmpty()) addMethod(forwarder, name, descriptor, eraseForForwarder(descriptor), fallback);
}

// A method of the agent's own that the forwarder calls directly.
void callAgent(ForwardedMethod& method, const char* className, const char* name, const char* descriptor) {
  method.directClass = className;
  method.directName = name;
  method.directDescriptor = descriptor;
}

Forwarder* describe(const ProbeDescriptor& probe) {
  auto* forwarder = new Forwarder;
  forwarder->kind = "Probe";
  forwarder->target = probe.probeClassName;
  const bool discards = probe.discardThrownException;
  addCallback(*forwarder, "onEnter", probe.onEnterDescriptor, {.minusOne = true});
  if (probe.hasOnExit) {
    addCallback(*forwarder, "onExit", probe.returnDescriptor,
                exitFallback(probe.returnDescriptor, probe.returnParameters, discards));
  } else {
    addCallback(*forwarder, "onReturn", probe.returnDescriptor,
                exitFallback(probe.returnDescriptor, probe.returnParameters, false));
    addCallback(*forwarder, "onUncaughtException", probe.uncaughtDescriptor,
                exitFallback(probe.uncaughtDescriptor, probe.uncaughtParameters, discards));
  }
  if (!probe.instanceOf.isEmpty()) {
    forwarder->instanceOf = probe.instanceOf.replace('/', '.');
    // Its test's number comes once the agent can run Java.
    callAgent(addMethod(*forwarder, "isInstance", {}, "(Ljava/lang/Object;)Z", {}), WOVEN_CALLS_CLASS, "isInstance",
              "(ILjava/lang/Object;)Z");
  }
  if (probe.methodTimeUsed) {
    callAgent(addMethod(*forwarder, "uptimeMs", {}, "()J", {}), WovenCalls::CALLBACK_CLASS, "getUptimeMs", "()J");
  }
  return forwarder;
}

Forwarder* describeCallback() {
  auto* forwarder = new Forwarder;
  forwarder->kind = "Callback";
  forwarder->target = WovenCalls::CALLBACK_CLASS;
  for (const auto& [name, descriptor] : {std::pair{"zfxMethodEntry", "(IJ)J"},
                                         {"zfxMethodExit", "(IJ)V"},
                                         {"zfxMethodLine", "(IJ)V"},
                                         {"zfxInit", "(Ljava/lang/Object;IISJ)I"},
                                         {"getUptimeMs", "()J"}}) {
    addMethod(*forwarder, name, descriptor, descriptor, {});
  }
  return forwarder;
}

// These two need ourLock.
int add(Forwarder* forwarder) {
  ourForwarders.push(forwarder);
  return ourForwarders.size() - 1;
}

const Forwarder* find(int id) {
  R_ASSERT(ourLock.isHeldByThisThread());
  return id >= 0 && id < ourForwarders.size() && ourForwarders[id]->isDefined ? ourForwarders[id] : nullptr;
}

// Class.forName(name, false, loader), or null with nothing pending.
jclass forName(JNIEnv* env, const RString& internalName, jobject loader) {
  const LocalRef type(env, findClass(env, "java/lang/Class"));
  jmethodID forName =
      env->GetStaticMethodID(type.get(), "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
  assertJNI(env);
  const LocalRef name(env, newStringUTF(env, internalName.replace('/', '.')));
  auto* found =
      static_cast<jclass>(env->CallStaticObjectMethod(type.get(), notNull(forName), name.get(), JNI_FALSE, loader));
  throwIfOutOfMemory(env);
  env->ExceptionClear();
  return found;
}

jobject systemLoader(JNIEnv* env) {
  const LocalRef type(env, findClass(env, "java/lang/ClassLoader"));
  jmethodID method = env->GetStaticMethodID(type.get(), "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  assertJNI(env);
  jobject loader = env->CallStaticObjectMethod(type.get(), notNull(method));
  throwIfOutOfMemory(env);
  env->ExceptionClear();
  return loader;
}

bool isReflectionAccessor(jclass type) {
  char* signature = nullptr;
  if (ourJVMTI->GetClassSignature(type, &signature, nullptr) != JVMTI_ERROR_NONE) return false;
  const std::string_view name(notNull(signature));
  const bool isAccessor = name.starts_with("Ljdk/internal/reflect/") || name.starts_with("Lsun/reflect/");
  ourJVMTI->Deallocate(reinterpret_cast<unsigned char*>(signature));
  return isAccessor;
}

// The loader of the program's class that called the registration, if a registration runs on this thread.
jobject registrantLoader(JNIEnv* env) {
  jvmtiFrameInfo frames[MOST_FRAMES_TO_THE_REGISTRANT];
  jint count = 0;
  if (ourJVMTI->GetStackTrace(nullptr, 0, MOST_FRAMES_TO_THE_REGISTRANT, frames, &count) != JVMTI_ERROR_NONE) {
    return nullptr;
  }
  for (jint i = 0; i < count; i++) {
    jclass type = nullptr;
    jobject loader = nullptr;
    if (ourJVMTI->GetMethodDeclaringClass(frames[i].method, &type) != JVMTI_ERROR_NONE) return nullptr;
    const LocalRef typeRef(env, type);
    if (ourJVMTI->GetClassLoader(type, &loader) != JVMTI_ERROR_NONE) return nullptr;
    if (loader == nullptr) continue;
    // A registration through reflection passes an accessor that the JDK makes, in a loader of its own.
    if (!isReflectionAccessor(type)) return loader;
    env->DeleteLocalRef(loader);
  }
  return nullptr;
}

// The probe's own loader, where it can be had without running the code of a loader that nobody asked for: the boot
// loader, the loader of the program's class that registers it, and the system loader.
jclass findTarget(JNIEnv* env, const RString& target) {
  if (jclass found = forName(env, target, nullptr)) return found;
  if (const LocalRef registrant(env, registrantLoader(env)); registrant) {
    if (jclass found = forName(env, target, registrant.get())) return found;
  }
  const LocalRef loader(env, systemLoader(env));
  return loader ? forName(env, target, loader.get()) : nullptr;
}

// A target of the boot loader that takes the types of the site is called directly.
void callDirectly(Forwarder& forwarder) {
  for (int i = 0; i < forwarder.methods.size(); i++) {
    ForwardedMethod& method = forwarder.methods[i];
    if (!method.directClass.isEmpty() || forwarder.targetDescriptors[i] != method.descriptor) continue;
    method.directClass = forwarder.target;
    method.directName = method.name;
  }
}

// A class that no earlier load has named. Null, logged, where none could be defined.
jclass define(JNIEnv* env, int id, const Forwarder& forwarder, RString* className) {
  RString failure;
  for (int attempt = 0; attempt < MOST_NAMES_TRIED; attempt++) {
    *className = concat(FORWARDER_PREFIX, forwarder.kind, ourNextName++);
    const RVector<unsigned char> bytes = makeForwarderClass(*className, id, forwarder.methods);
    jclass defined = env->DefineClass(className->c_str(), nullptr, reinterpret_cast<const jbyte*>(bytes.data()),
                                      static_cast<jsize>(bytes.size()));
    if (defined != nullptr) return defined;
    throwIfOutOfMemory(env);
    if (const LocalRef thrown(env, env->ExceptionOccurred()); thrown) failure = getExceptionMessage(env, thrown.get());
    env->ExceptionClear();
  }
  Logger::message(concat("warning: classes of loaders other than the boot loader are woven without calls to ",
                         forwarder.target.replace('/', '.'), ", as no class could be made to forward them: ", failure));
  return nullptr;
}

jobjectArray strings(JNIEnv* env, std::span<const RString> texts, std::span<const ForwardedMethod> methods,
                     bool onlyForwarded) {
  RVectorSafe<RString> copies;
  for (const RString& text : texts) copies.push(text);
  const LocalRef array(env, newStringArray(env, &copies));
  throwIfOutOfMemory(env);
  for (size_t i = 0; onlyForwarded && i < methods.size(); i++) {
    if (!methods[i].directClass.isEmpty()) env->SetObjectArrayElement(array.get(), static_cast<jsize>(i), nullptr);
  }
  return static_cast<jobjectArray>(env->NewLocalRef(array.get()));
}

// A forwarder's methods as the linker takes them: their names, their targets' descriptors, and their own descriptors,
// null for those that call their targets directly.
struct LinkerArrays {
  LocalRef<jobjectArray> names;
  LocalRef<jobjectArray> targets;
  LocalRef<jobjectArray> sites;
};

LinkerArrays linkerArrays(JNIEnv* env, const Forwarder& forwarder) {
  RVector<RString> names;
  RVector<RString> sites;
  for (const ForwardedMethod& method : forwarder.methods) {
    names.push(method.name);
    sites.push(method.descriptor);
  }
  return {LocalRef(env, strings(env, names, forwarder.methods, false)),
          LocalRef(env, strings(env, forwarder.targetDescriptors, forwarder.methods, false)),
          LocalRef(env, strings(env, sites, forwarder.methods, true))};
}

// Whether the method that called WovenCalls.callSite, which called this native, is one of that forwarder's.
bool isAskedBy(JNIEnv* env, jclass forwarderClass) {
  constexpr jint ASKING_FRAME = 2;
  jvmtiFrameInfo frame;
  jint count = 0;
  if (forwarderClass == nullptr ||
      ourJVMTI->GetStackTrace(nullptr, ASKING_FRAME, 1, &frame, &count) != JVMTI_ERROR_NONE || count == 0) {
    return false;
  }
  jclass type = nullptr;
  if (ourJVMTI->GetMethodDeclaringClass(frame.method, &type) != JVMTI_ERROR_NONE) return false;
  const LocalRef typeRef(env, type);
  return env->IsSameObject(type, forwarderClass) == JNI_TRUE;
}

// WovenCalls.callSite(), which a forwarder method calls while the field of its call site is empty, and where it runs
// no Java. The call sites reach probes past Java's access checks, so under a security manager (`checked`) any other
// caller needs the agent's permission; the forwarder itself needs none, as it runs on the program's threads, below
// code that may hold no permission at all.
jobject JNICALL forwarderLinks(JNIEnv* env, jclass, jint id, jboolean checked) {
  jobject links = nullptr;
  jclass forwarderClass = nullptr;
  {
    const LockHolder lock(&ourLock);
    if (const Forwarder* forwarder = find(id)) {
      links = forwarder->links;
      forwarderClass = forwarder->forwarderClass;
    }
  }
  if (checked && !isAskedBy(env, forwarderClass) && !permitsControl(env)) return nullptr;
  // A global reference of a forwarder lives as long as the JVM.
  return links != nullptr ? env->NewLocalRef(links) : nullptr;
}

// The Java half's linker, and the JDK's lookup that sees every class, null where this JDK has none.
struct Linker {
  jclass type = nullptr;
  jmethodID link = nullptr;
  jmethodID addTest = nullptr;
  jmethodID retarget = nullptr;
  jmethodID retargetDefined = nullptr;
  jfieldID sites = nullptr;  // of WovenCalls.Links
  jobject trustedLookup = nullptr;
};

Linker findLinker(JNIEnv* env) {
  Linker linker;
  const LocalRef type(env, findClass(env, LINKER_CLASS));
  const JNINativeMethod natives[] = {{const_cast<char*>("forwarderLinks"),
                                      const_cast<char*>("(IZ)Lcom/quorvex/runtime/WovenCalls$Links;"),
                                      reinterpret_cast<void*>(&forwarderLinks)}};
  if (env->RegisterNatives(type.get(), natives, 1) != JNI_OK) assertJNI(env);
  jmethodID link = env->GetStaticMethodID(type.get(), "link", LINK_DESCRIPTOR);
  jmethodID addTest = env->GetStaticMethodID(type.get(), "addTest", "(Ljava/lang/String;)I");
  jmethodID retarget = env->GetStaticMethodID(type.get(), "retarget", RETARGET_DESCRIPTOR);
  jmethodID retargetDefined = env->GetStaticMethodID(type.get(), "retargetDefined", RETARGET_DEFINED_DESCRIPTOR);
  const LocalRef links(env, findClass(env, LINKS_CLASS));
  jfieldID sites = env->GetFieldID(links.get(), "sites", SITES_DESCRIPTOR);
  assertJNI(env);
  linker.link = notNull(link);
  linker.addTest = notNull(addTest);
  linker.retarget = notNull(retarget);
  linker.retargetDefined = notNull(retargetDefined);
  linker.sites = notNull(sites);
  const LocalRef lookup(env, findClass(env, "java/lang/invoke/MethodHandles$Lookup"));
  if (jfieldID trusted =
          env->GetStaticFieldID(lookup.get(), "IMPL_LOOKUP", "Ljava/lang/invoke/MethodHandles$Lookup;")) {
    const LocalRef value(env, env->GetStaticObjectField(lookup.get(), trusted));
    if (value) linker.trustedLookup = env->NewGlobalRef(value.get());
  }
  env->ExceptionClear();
  linker.type = notNull(GlobalRef<jclass>(env, type.get()).release());
  return linker;
}

// Needs ourMaking. Found at the first forwarder that needs a handle or a receiver test. A forwarder to the boot
// loader's classes alone needs neither, and the JVM's first method handle costs its start-up a few milliseconds, for
// the JDK's classes that make them, which are not all in its shared archive.
const Linker& theLinker(JNIEnv* env) {
  static const Linker linker = findLinker(env);
  return linker;
}

// Points the call sites of a forwarder to the methods of a class of its target's name, or with null to what the probe
// does when it is switched off, so that its class and loader can go. Needs ourMaking. The log says why a method is
// not linked to its target.
void pointSites(JNIEnv* env, jobject links, const Forwarder& forwarder, jclass target, bool isAgain) {
  const LocalFrame frame(env);
  const Linker& linker = theLinker(env);
  const LinkerArrays arrays = linkerArrays(env, forwarder);
  const LocalRef failures(
      env, static_cast<jstring>(env->CallStaticObjectMethod(linker.type, linker.retarget, links, linker.trustedLookup,
                                                            target, arrays.names.get(), arrays.targets.get())));
  throwIfOutOfMemory(env);
  const RString targetName = forwarder.target.replace('/', '.');
  if (const LocalRef thrown(env, env->ExceptionOccurred()); thrown) {
    const RString failure = getExceptionMessage(env, thrown.get());
    env->ExceptionClear();
    Logger::message(isAgain ? concat("warning: the calls to ", targetName, " could not be linked again: ", failure)
                            : concat("warning: classes of loaders other than the boot loader run without calls to ",
                                     targetName, ": ", failure));
  } else if (failures) {
    Logger::message(concat("warning: classes of loaders other than the boot loader run without some calls to ",
                           targetName, ": ", createRS(env, failures.get())));
  }
}

// The call sites of the methods that do not call their targets directly, each pointed to the method's twin: null
// where there are none, or where they cannot be made (logged).
jobject makeSites(JNIEnv* env, jclass forwarderClass, const Forwarder& forwarder) {
  const auto forwards = [](const ForwardedMethod& method) { return method.directClass.isEmpty(); };
  if (std::ranges::none_of(forwarder.methods, forwards)) return nullptr;
  const Linker& linker = theLinker(env);
  const LinkerArrays arrays = linkerArrays(env, forwarder);
  jobject links =
      env->CallStaticObjectMethod(linker.type, linker.link, forwarderClass, arrays.names.get(), arrays.sites.get());
  throwIfOutOfMemory(env);
  if (const LocalRef thrown(env, env->ExceptionOccurred()); thrown) {
    const RString failure = getExceptionMessage(env, thrown.get());
    env->ExceptionClear();
    Logger::message(concat("warning: classes of loaders other than the boot loader run without calls to ",
                           forwarder.target.replace('/', '.'), ": ", failure));
    return nullptr;
  }
  return links;
}

// Calls a static method with arguments of zero, dropping what it answers or throws.
void callWithZeros(JNIEnv* env, jclass type, jmethodID method, const RString& descriptor) {
  const RVector<RString> parameters = MethodInfo::getParameterTypesBySignature(descriptor);
  RVector<jvalue> zeros;
  zeros.resize(std::max(parameters.size(), 1));
  for (jvalue& zero : zeros) zero.j = 0;
  switch (MethodInfo::getReturnTypeBySignature(descriptor).view()[0]) {
    case 'V':
      env->CallStaticVoidMethodA(type, method, zeros.data());
      break;
    case 'L':
    case '[':
      env->DeleteLocalRef(env->CallStaticObjectMethodA(type, method, zeros.data()));
      break;
    case 'J':
      env->CallStaticLongMethodA(type, method, zeros.data());
      break;
    case 'D':
      env->CallStaticDoubleMethodA(type, method, zeros.data());
      break;
    case 'F':
      env->CallStaticFloatMethodA(type, method, zeros.data());
      break;
    default:
      env->CallStaticIntMethodA(type, method, zeros.data());
      break;
  }
  throwIfOutOfMemory(env);
  env->ExceptionClear();
}

// Sets the field of each call site of the forwarder, and runs the method once while the site still calls its twin,
// which does nothing but link the method's call of a handle of that type, here, where the stack is not near its end:
// a first link at the end of the stack could leave the JDK's own class of invokers uninitializable for good.
void setSites(JNIEnv* env, jclass defined, const Forwarder& forwarder, jobject links) {
  const LocalRef sites(env, static_cast<jobjectArray>(env->GetObjectField(links, theLinker(env).sites)));
  for (jsize i = 0; i < static_cast<jsize>(forwarder.methods.size()); i++) {
    const ForwardedMethod& method = forwarder.methods[i];
    if (!method.directClass.isEmpty()) continue;
    const LocalRef site(env, env->GetObjectArrayElement(sites.get(), i));
    jfieldID field = env->GetStaticFieldID(defined, forwarderSiteField(i).c_str(), SITE_DESCRIPTOR);
    jmethodID call = env->GetStaticMethodID(defined, method.name.c_str(), method.descriptor.c_str());
    assertJNI(env);
    if (!site) continue;
    env->SetStaticObjectField(defined, notNull(field), site.get());
    callWithZeros(env, defined, notNull(call), method.descriptor);
  }
}

// Numbers the receiver test of isInstance.
void addTest(JNIEnv* env, Forwarder& forwarder) {
  for (ForwardedMethod& method : forwarder.methods) {
    if (method.name != "isInstance") continue;
    const Linker& linker = theLinker(env);
    const LocalRef name(env, newStringUTF(env, forwarder.instanceOf));
    const jint test = env->CallStaticIntMethod(linker.type, linker.addTest, name.get());
    throwIfOutOfMemory(env);
    assertJNI(env);
    method.leadingArgument = test;
  }
}

// `target` is what findTarget found.
void make(JNIEnv* env, int id, Forwarder& forwarder, jclass targetClass) {
  const LocalFrame frame(env);
  const LocalRef target(env, targetClass != nullptr ? static_cast<jclass>(env->NewLocalRef(targetClass)) : nullptr);
  jobject loader = nullptr;
  if (target) CHECK_JVMTI(ourJVMTI->GetClassLoader(target.get(), &loader));
  const LocalRef loaderRef(env, loader);
  const bool isBootTarget = target && !loader;
  if (isBootTarget) callDirectly(forwarder);
  addTest(env, forwarder);

  RString className;
  const LocalRef defined(env, define(env, id, forwarder, &className));
  if (!defined) return;
  const LocalRef linked(env, makeSites(env, defined.get(), forwarder));
  if (linked) {
    setSites(env, defined.get(), forwarder, linked.get());
    pointSites(env, linked.get(), forwarder, target.get(), false);
  }
  GlobalRef<jobject> links;
  if (linked) links = GlobalRef<jobject>(env, linked.get());
  GlobalRef<jclass> kept;
  if (target) kept = GlobalRef<jclass>(env, target.get());
  GlobalRef<jclass> self(env, defined.get());

  const LockHolder lock(&ourLock);
  forwarder.className = std::move(className);
  forwarder.forwarderClass = self.release();
  forwarder.targetClass = kept.release();
  forwarder.links = links.release();
  forwarder.isBootTarget = isBootTarget;
  forwarder.isDefined = true;
}

Forwarder* ourForwarder(int id) {
  const LockHolder lock(&ourLock);
  return ourForwarders[id];
}

// Links a forwarder again, to another class of its target's name or with null to none. Needs ourMaking.
void retarget(JNIEnv* env, const Forwarder& forwarder, jclass target) {
  if (forwarder.links != nullptr) pointSites(env, forwarder.links, forwarder, target, true);
}

// A class's signature, empty if the JVM does not tell it.
RString signatureOf(jclass type) {
  JvmtiMemory<char> signature;
  if (ourJVMTI->GetClassSignature(type, signature.out(), nullptr) != JVMTI_ERROR_NONE) return {};
  return RString(signature.get());
}

RString signatureOf(const RString& internalName) {
  return concat("L", internalName, ";");
}

// Whether the class has the forwarder's callbacks, public static, with the names and types of the class that the
// probe's registration read, which refuses any other. JVMTI tells it of a prepared class without initializing it.
//
// Preparation is the first step of linking, which the JVM takes before a class runs or reflection looks at it.
bool hasCallbacksOf(jclass type, const Forwarder& forwarder) {
  jint count = 0;
  JvmtiMemory<jmethodID> methods;
  if (ourJVMTI->GetClassMethods(type, &count, methods.out()) != JVMTI_ERROR_NONE) return false;
  for (int i = 0; i < forwarder.methods.size(); i++) {
    if (!forwarder.methods[i].directClass.isEmpty()) continue;
    const auto isCallback = [&](jmethodID method) {
      JvmtiMemory<char> name;
      JvmtiMemory<char> descriptor;
      jint modifiers = 0;
      return ourJVMTI->GetMethodName(method, name.out(), descriptor.out(), nullptr) == JVMTI_ERROR_NONE &&
             ourJVMTI->GetMethodModifiers(method, &modifiers) == JVMTI_ERROR_NONE &&
             (modifiers & (ACC_PUBLIC | ACC_STATIC)) == (ACC_PUBLIC | ACC_STATIC) &&
             forwarder.methods[i].name.view() == name.get() &&
             forwarder.targetDescriptors[i].view() == descriptor.get();
    };
    if (std::ranges::none_of(methods.first(count), isCallback)) return false;
  }
  return true;
}

// The class types of a descriptor, array elements included, in their order: internal names.
RVector<RString> namedTypes(std::string_view descriptor) {
  RVector<RString> names;
  for (size_t i = 0; i < descriptor.size(); i++) {
    if (descriptor[i] != 'L') continue;
    const size_t end = descriptor.find(';', i);
    names.push(RString(descriptor.substr(i + 1, end - i - 1)));
    i = end;
  }
  return names;
}

// Fills in the classes of the names that the loader has defined or been asked for (null: the boot loader), which it
// answers for them without running any of its code; of java.* names alone with `onlyJava`.
void findInLoader(JNIEnv* env, jobject loader, const RVector<RString>& names, bool onlyJava, RVector<jclass>& found) {
  JvmtiReferences<jclass> classes(env);
  if (classes.fill([&](jint* count, jclass** out) { return ourJVMTI->GetClassLoaderClasses(loader, count, out); }) !=
      JVMTI_ERROR_NONE) {
    return;
  }
  for (jclass type : classes) {
    const RString signature = signatureOf(type);
    for (int i = 0; i < names.size(); i++) {
      if (found[i] != nullptr || (onlyJava && !names[i].startsWith("java/")) || signature != signatureOf(names[i])) {
        continue;
      }
      found[i] = static_cast<jclass>(env->NewGlobalRef(type));
    }
  }
}

// The classes of the callbacks' class types, method by method, as the linker takes them: those that the probe's loader
// has, and of java.* names the boot loader's, which every loader delegates them to. Null where the loader has not been
// asked for one yet, whose name goes to `missing`: only running its code could tell which it would answer.
jobjectArray callbackTypes(JNIEnv* env, jclass type, const Forwarder& forwarder, RString* missing) {
  RVector<RString> names;
  for (const RString& descriptor : forwarder.targetDescriptors) {
    for (RString& name : namedTypes(descriptor)) {
      if (!names.contains(name)) names.push(std::move(name));
    }
  }
  jobject loader = nullptr;
  CHECK_JVMTI(ourJVMTI->GetClassLoader(type, &loader));
  const LocalRef loaderRef(env, loader);
  RVector<jclass> found;
  found.resize(names.size());
  for (jclass& each : found) each = nullptr;
  findInLoader(env, loader, names, false, found);
  if (std::ranges::find(found, nullptr) != found.end()) findInLoader(env, nullptr, names, true, found);
  const auto release = [&] {
    for (jclass each : found) env->DeleteGlobalRef(each);
  };
  if (const auto lacking = std::ranges::find(found, nullptr); lacking != found.end()) {
    *missing = names[static_cast<int>(lacking - found.begin())].replace('/', '.');
    release();
    return nullptr;
  }
  const LocalRef classClass(env, findClass(env, "java/lang/Class"));
  const LocalRef classArrayClass(env, findClass(env, "[Ljava/lang/Class;"));
  const jsize count = static_cast<jsize>(forwarder.targetDescriptors.size());
  const LocalRef byMethod(env, env->NewObjectArray(count, classArrayClass.get(), nullptr));
  throwIfOutOfMemory(env);
  for (jsize i = 0; i < count; i++) {
    const RVector<RString> named = namedTypes(forwarder.targetDescriptors[i]);
    const LocalRef types(env, env->NewObjectArray(named.size(), classClass.get(), nullptr));
    throwIfOutOfMemory(env);
    for (int k = 0; k < named.size(); k++) env->SetObjectArrayElement(types.get(), k, found[names.indexOf(named[k])]);
    env->SetObjectArrayElement(byMethod.get(), i, types.get());
  }
  release();
  return static_cast<jobjectArray>(env->NewLocalRef(byMethod.get()));
}

// The name of the class of a class's loader, for the log.
RString loaderNameOf(JNIEnv* env, jclass type) {
  jobject loader = nullptr;
  if (ourJVMTI->GetClassLoader(type, &loader) != JVMTI_ERROR_NONE || loader == nullptr) return "the boot loader";
  const LocalRef loaderRef(env, loader);
  const LocalRef loaderClass(env, env->GetObjectClass(loader));
  const RString signature = signatureOf(loaderClass.get());
  return concat("a loader of class ", RString(signature.view().substr(1, signature.length() - 2)).replace('/', '.'));
}

// What became of a class noted for a forwarder.
enum class Linking {
  Linked,
  Refused,          // the log says why
  WhenInitialized,  // it is noted again
  WhenPrepared,     // only loaded: its ClassPrepare event notes it again; or it failed to link
};

// Links the forwarder's call sites to a class of its target's name that a loader which the agent may not ask has
// defined, with the types that the loader has; nothing of the class or of its loader runs. Only once the class is
// initialized, as the program's own use of it does: its initializer is the probe's code, which may ask its loader for
// classes, so neither the agent nor the first call, perhaps deep in the program's stack or under its lock, runs it.
// Refused where the class is not the probe that was registered, or its loader has not loaded one of the callbacks'
// types, or, under a security manager, its code lacks the agent's permission. Needs ourMaking.
Linking linkToDefined(JNIEnv* env, Forwarder& forwarder, jclass type) {
  const LocalFrame frame(env);
  const RString targetName = forwarder.target.replace('/', '.');
  jint status = 0;
  if (ourJVMTI->GetClassStatus(type, &status) != JVMTI_ERROR_NONE || (status & JVMTI_CLASS_STATUS_ERROR) != 0 ||
      (status & JVMTI_CLASS_STATUS_PREPARED) == 0) {
    return Linking::WhenPrepared;
  }
  const RString loaderName = loaderNameOf(env, type);
  if (!hasCallbacksOf(type, forwarder)) {
    Logger::message(concat("warning: the class ", targetName, " of ", loaderName,
                           " is not linked to the probe of that name, as it lacks the registered class's callbacks"));
    return Linking::Refused;
  }
  if ((status & JVMTI_CLASS_STATUS_INITIALIZED) == 0) {
    AwaitedClasses::noteAgain(env, type);
    return Linking::WhenInitialized;
  }
  if (!isControlHeldBy(env, type)) {
    // Else code that may not register a probe would take a registered one's calls, and hear every class it is woven in.
    Logger::message(concat("warning: the class ", targetName, " of ", loaderName,
                           " is not linked to the probe of that name, as its code lacks the agent's permission"));
    return Linking::Refused;
  }
  const Linker& linker = theLinker(env);
  if (linker.trustedLookup == nullptr) {
    // Reflection, the way round, resolves the types of all of the class's methods, by asking its loader.
    Logger::message(
        concat("warning: the class ", targetName, " of ", loaderName,
               " is not linked to the probe of that name, as this JDK has no lookup that sees every class"));
    return Linking::Refused;
  }
  RString missing;
  const LocalRef types(env, callbackTypes(env, type, forwarder, &missing));
  if (!types) {
    Logger::message(concat("warning: the class ", targetName, " of ", loaderName,
                           " is not linked to the probe of that name, as its loader has not loaded ", missing,
                           ", which a callback takes"));
    return Linking::Refused;
  }
  const LinkerArrays arrays = linkerArrays(env, forwarder);
  const LocalRef failures(env, static_cast<jstring>(env->CallStaticObjectMethod(
                                   linker.type, linker.retargetDefined, forwarder.links, linker.trustedLookup, type,
                                   arrays.names.get(), arrays.targets.get(), types.get())));
  throwIfOutOfMemory(env);
  if (const LocalRef thrown(env, env->ExceptionOccurred()); thrown) {
    Logger::message(concat("warning: the calls to ", targetName, " could not be linked to its class of ", loaderName,
                           ": ", getExceptionMessage(env, thrown.get())));
    env->ExceptionClear();
    return Linking::Refused;
  }
  if (forwarder.targetClass != nullptr) env->DeleteGlobalRef(forwarder.targetClass);
  forwarder.targetClass = notNull(GlobalRef<jclass>(env, type).release());
  forwarder.followsDefinitions = true;
  Logger::message(concat("Calls to ", targetName,
                         " from classes of loaders other than the boot loader go to its class of ", loaderName,
                         failures ? concat(", but for: ", createRS(env, failures.get())) : RString()));
  return Linking::Linked;
}

// The forwarders of registered probes that a class of their targets' names that a loader defines would be linked to:
// those that no class is linked to, and those linked to such a class. Needs ourMaking.
RVector<Forwarder*> forwardersOfDefinedClasses() {
  const LockHolder lock(&ourLock);
  RVector<Forwarder*> found;
  for (int id = 0; id < ourForwarders.size(); id++) {
    Forwarder* forwarder = ourForwarders[id];
    if (!forwarder->isDefined || forwarder->isBootTarget || forwarder->links == nullptr ||
        (forwarder->targetClass != nullptr && !forwarder->followsDefinitions)) {
      continue;
    }
    const bool isUsed = std::ranges::any_of(Probes::ourProbeDescriptors, [&](const auto& probe) {
      return probe->forwarderId == id && probe->status != PROBE_REMOVED;
    });
    if (isUsed) found.push(forwarder);
  }
  return found;
}

// Needs ourMaking.
void awaitDefinedClasses() {
  RVector<RString> names;
  for (const Forwarder* forwarder : forwardersOfDefinedClasses()) names.push(forwarder->target);
  AwaitedClasses::await(std::move(names));
}

// Links the forwarders of defined classes to the classes of their targets' names that loaders have defined since
// they were awaited, as they come: the last that fits of a name takes the calls, so that a plug-in's loader that is
// made again takes them from the one before, which can then go. Needs ourMaking.
void linkNotedClasses(JNIEnv* env) {
  if (!AwaitedClasses::hasNoted()) return;
  LocalFrame frame(env);
  const RVector<jclass> noted = AwaitedClasses::takeNoted(env);
  frame.reserve(noted.size());
  bool isLinked = false;
  for (jclass type : noted) {
    const RString signature = signatureOf(type);
    for (Forwarder* forwarder : forwardersOfDefinedClasses()) {
      if (signature != signatureOf(forwarder->target) || env->IsSameObject(forwarder->targetClass, type)) continue;
      isLinked |= linkToDefined(env, *forwarder, type) == Linking::Linked;
    }
  }
  if (isLinked) awaitDefinedClasses();
}

// After a registration has made or taken again the forwarders of those ids: those whose targets no loader that the
// agent may ask has await a class of that name, which a loader may have defined already. Needs ourMaking.
void linkToLoadedClasses(JNIEnv* env, const RVector<int>& ids) {
  awaitDefinedClasses();
  const RVector<Forwarder*> awaiting = forwardersOfDefinedClasses();
  RVector<Forwarder*> awaitingMade;
  RVector<RString> names;
  for (const int id : ids) {
    Forwarder* forwarder = ourForwarder(id);
    if (!awaiting.contains(forwarder) || forwarder->targetClass != nullptr) continue;
    awaitingMade.push(forwarder);
    names.push(forwarder->target);
  }
  if (names.isEmpty()) return;
  AwaitedClasses::noteLoaded(env, names);
  linkNotedClasses(env);
  for (Forwarder* forwarder : awaitingMade) {
    if (forwarder->targetClass != nullptr) continue;
    Logger::message(concat("warning: classes of loaders other than the boot loader run without calls to ",
                           forwarder->target.replace('/', '.'),
                           " until a loader defines a class of that name, which neither the boot loader, nor the "
                           "registering class's, nor the system loader has"));
  }
}

jobject moduleOf(JNIEnv* env, const char* className) {
  const LocalRef type(env, findClass(env, className));
  const LocalRef classClass(env, findClass(env, "java/lang/Class"));
  jmethodID getModule = env->GetMethodID(classClass.get(), "getModule", "()Ljava/lang/Module;");
  assertJNI(env);
  jobject module = env->CallObjectMethod(type.get(), notNull(getModule));
  assertJNI(env);
  return module;
}

// The forwarders call the agent's classes, which the boot loader holds outside every module, and java.base reads no
// such class unless it is told to. False, logged, if it cannot be.
bool letJavaBaseReadTheAgent(JNIEnv* env) {
  if (!ourIsJava9orNewer) return true;
  const LocalRef javaBase(env, moduleOf(env, "java/lang/Object"));
  const LocalRef agent(env, moduleOf(env, WovenCalls::CALLBACK_CLASS));
  // HotSpot adds the same edges, to every unnamed module, once the agent has transformed a class of java.base.
  const jvmtiError error = ourJVMTI->AddModuleReads(javaBase.get(), agent.get());
  if (error == JVMTI_ERROR_NONE) return true;
  Logger::message(
      concat("warning: classes of loaders other than the boot loader are woven without calls to the agent, "
             "as java.base cannot be made to read its classes: JVMTI error ",
             static_cast<int>(error)));
  return false;
}

// Once, before the first forwarder. False if there can be none.
bool canForward(JNIEnv* env) {
  static const bool can = letJavaBaseReadTheAgent(env);
  return can;
}

// What a registration does for a probe that has no forwarder yet.
enum class Taken {
  None,   // nothing: the probe was unregistered meanwhile, or registered again with other callbacks
  Alike,  // a forwarder to this very class, which another registration of it made
  LetGo,  // a forwarder that was let go, whose calls go through handles as this one's would: it is linked again, or
          // awaits a class of its target's name that a loader defines
  New,    // a forwarder of its own, as none is alike, to be made
};

// A forwarder that a registration wants for one of its probes.
struct Wanted {
  const ProbeDescriptor* probe;  // to be found again, and compared, under ourLock
  std::unique_ptr<Forwarder> forwarder;
  GlobalRef<jclass> target;  // what findTarget found, if anything
  Taken taken = Taken::None;
  int id = -1;  // of the forwarder taken
};

// Needs ourMaking. Adds Callback's forwarder, which is made once: true if this is that once.
bool addCallbackForwarder() {
  const LockHolder lock(&ourLock);
  if (ourCallbackForwarder >= 0) return false;
  ourCallbackForwarder = add(describeCallback());
  return true;
}

// Needs ourMaking. The forwarders that the registered probes lack.
RVector<Wanted> describeMissing() {
  RVector<Wanted> wanted;
  const LockHolder lock(&ourLock);
  for (const auto& probe : Probes::ourProbeDescriptors) {
    if (probe->forwarderId >= 0 || probe->patternCount() == 0) continue;
    wanted.push({probe.get(), std::unique_ptr<Forwarder>(describe(*probe)), {}, Taken::None, -1});
  }
  return wanted;
}

// Needs ourMaking and ourLock. A defined forwarder that the wanted one may be instead: one that forwards to this very
// class, or one let go whose calls go through handles, as this one's would; else New. Runs no Java.
std::pair<Taken, int> findAlike(JNIEnv* env, const Wanted& wanted, const RVector<int>& taken) {
  jobject loader = nullptr;
  if (wanted.target) CHECK_JVMTI(ourJVMTI->GetClassLoader(wanted.target.get(), &loader));
  const LocalRef loaderRef(env, loader);
  for (int id = 0; id < ourForwarders.size(); id++) {
    const Forwarder& other = *ourForwarders[id];
    if (!other.isDefined || !other.describesAlike(*wanted.forwarder) || taken.contains(id)) continue;
    if (other.targetClass != nullptr && env->IsSameObject(other.targetClass, wanted.target.get())) {
      return {Taken::Alike, id};
    }
    // A probe that no loader which may be asked has awaits a class of its name as well through one let go.
    if (other.targetClass == nullptr && other.links != nullptr && !other.isBootTarget &&
        (loader != nullptr || !wanted.target)) {
      return {Taken::LetGo, id};
    }
  }
  return {Taken::New, -1};
}

// Needs ourMaking. Gives each wanted forwarder's probe, where it is still registered as it was described, the
// forwarder that it takes. A forwarder that was let go is taken here alone, and holds the probe's class from here on,
// so that it is linked to no probe that is gone meanwhile.
void takeForwarders(JNIEnv* env, RVector<Wanted>& wanted) {
  const LockHolder lock(&ourLock);
  RVector<int> taken;
  for (Wanted& each : wanted) {
    // A probe unregistered meanwhile is gone; its memory may hold another.
    const auto listed = std::ranges::find_if(Probes::ourProbeDescriptors, [&](const auto& probe) {
      return probe.get() == each.probe && probe->forwarderId < 0;
    });
    if (listed == Probes::ourProbeDescriptors.end()) continue;
    const std::unique_ptr<Forwarder> current(describe(**listed));
    if (!current->describesAlike(*each.forwarder)) continue;
    std::tie(each.taken, each.id) = findAlike(env, each, taken);
    if (each.taken == Taken::LetGo && each.target) {
      Forwarder& forwarder = *ourForwarders[each.id];
      forwarder.targetClass = notNull(GlobalRef<jclass>(env, each.target.get()).release());
      forwarder.followsDefinitions = false;
    }
    if (each.taken == Taken::New) each.id = add(each.forwarder.release());
    taken.push(each.id);
    (*listed)->forwarderId = each.id;
  }
}

}  // namespace

void WovenCalls::makeForwarders(JNIEnv* env) {
  R_ASSERT(!ourLock.isHeldByThisThread());
  // Another registration may be making this one's forwarders: its classes wait for them.
  const LockHolder making(&ourMaking);
  const bool makesCallback = addCallbackForwarder();
  RVector<Wanted> wanted = describeMissing();
  if ((!makesCallback && wanted.isEmpty()) || !canForward(env)) return;
  if (makesCallback) {
    const LocalRef target(env, findTarget(env, CALLBACK_CLASS));
    make(env, ourCallbackForwarder, *ourForwarder(ourCallbackForwarder), target.get());
  }
  for (Wanted& each : wanted) {
    const LocalRef target(env, findTarget(env, each.forwarder->target));
    if (target) each.target = GlobalRef<jclass>(env, target.get());
  }
  takeForwarders(env, wanted);
  RVector<int> ids;
  for (Wanted& each : wanted) {
    if (each.taken == Taken::LetGo && each.target) retarget(env, *ourForwarder(each.id), each.target.get());
    if (each.taken == Taken::New) make(env, each.id, *ourForwarder(each.id), each.target.get());
    if (each.taken != Taken::None) ids.push(each.id);
  }
  linkToLoadedClasses(env, ids);
}

void WovenCalls::letGoOfUnregistered(JNIEnv* env) {
  R_ASSERT(!ourLock.isHeldByThisThread());
  const LockHolder making(&ourMaking);
  RVector<Forwarder*> unused;
  {
    const LockHolder lock(&ourLock);
    for (int id = 0; id < ourForwarders.size(); id++) {
      Forwarder* forwarder = ourForwarders[id];
      if (!forwarder->isDefined || forwarder->targetClass == nullptr || forwarder->isBootTarget) continue;
      const bool isUsed = std::ranges::any_of(Probes::ourProbeDescriptors, [&](const auto& probe) {
        return probe->forwarderId == id && probe->status != PROBE_REMOVED;
      });
      if (!isUsed) unused.push(forwarder);
    }
  }
  for (Forwarder* forwarder : unused) {
    retarget(env, *forwarder, nullptr);
    env->DeleteGlobalRef(forwarder->targetClass);
    forwarder->targetClass = nullptr;
    forwarder->followsDefinitions = false;
  }
  awaitDefinedClasses();
}

void WovenCalls::linkDefinedClasses(JNIEnv* env) {
  R_ASSERT(!ourLock.isHeldByThisThread());
  if (!AwaitedClasses::hasNoted()) return;
  // What is noted stays so until a call that has it links it: this thread's next, or a registration's.
  const TryLockHolder making(&ourMaking);
  if (!making.isHeld()) return;
  // A call site's new target can ask for a safepoint, to deoptimize the code that inlined the old one.
  const ExitGate::Passage passage;
  linkNotedClasses(env);
}

const RString* WovenCalls::callbackCallee(bool isBootClass) {
  static const RString& callback = immortal<RString>(CALLBACK_CLASS);
  if (isBootClass) return &callback;
  const Forwarder* forwarder = find(ourCallbackForwarder);
  return forwarder != nullptr ? &forwarder->className : nullptr;
}

const RString* WovenCalls::calleeOf(const ProbeDescriptor& probe, bool isBootClass) {
  if (probe.forwarderId >= 0) {
    // None while it is made, nor where it could not be.
    const Forwarder* forwarder = find(probe.forwarderId);
    if (forwarder == nullptr) return nullptr;
    return isBootClass && forwarder->isBootTarget ? &probe.probeClassName : &forwarder->className;
  }
  // Before the JVM can run Java, the probes of the options are called as the boot loader finds them. A registration's
  // are woven once their forwarders are made: its retransformation takes the classes defined meanwhile.
  return isBootClass && probe.status == PROBE_APPLIED ? &probe.probeClassName : nullptr;
}

bool WovenCalls::awaitsForwarder(const ProbeDescriptor& probe) {
  return probe.patternCount() > 0 && find(probe.forwarderId) == nullptr;
}

bool WovenCalls::isForwarder(std::string_view dottedName) {
  return dottedName.starts_with(DOTTED_FORWARDER_PREFIX);
}
