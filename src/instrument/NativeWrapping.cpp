#include "instrument/NativeWrapping.h"

#include "classfile/TypedInstructions.h"
#include "foundation/CommonUtils.h"
#include "foundation/Immortal.h"
#include "instrument/ClassDiagnostics.h"
#include "instrument/ClassInstrumentation.h"
#include "options/Options.h"
#include "platform/JavaGlobals.h"
#include "probes/MethodIdentity.h"

namespace {

// Most of these look at their callers' frames, or are compiled in a way of their own.
constexpr const char* DEFAULT_UNWRAPPED_PREFIXES = R"(
java/lang/ClassLoader
java/lang/Throwable
sun/reflect/
java/lang/invoke/
java/lang/Double
java/lang/Float
java/lang/Class
java/lang/SecurityManager
java/security/AccessController
sun/misc/Unsafe
jdk/internal/misc/Unsafe
java/util/ResourceBundle
com/ibm/oti/vm
)";

// What the options say.
struct Rules {
  Rules() {
    splitConfigFile(&unwrappedPrefixes, readConfigFromFile("", "disable_natives.txt", DEFAULT_UNWRAPPED_PREFIXES));
  }

  RVectorSafe<RString> unwrappedPrefixes;
  const bool wrapsWait = !ourIsIBM || ourIsOpenJ9 || ourOptions.isInternalOption("_with_wait");
  const bool wrapsCurrentTime = !ourOptions.isInternalOption("_skip_currentTimeMillis");
  const bool wrapsNanoTime = ourOptions.isInternalOption("_with_nanoTime");
  const bool wrapsIntrinsics = ourOptions.isInternalOption("_with_intrinsic_candidates");
  const bool logsIntrinsics = ourOptions.isDebug("intrinsic_candidates") || shouldDebugBCI();
};

const Rules& rules() {
  static const Rules& instance = immortal<Rules>();
  return instance;
}

// Linking a wrapped native calls into these packages, so whatever the settings say, their own must link directly.
bool takesPartInNativeLinking(const RString& className) {
  return className.startsWith("jdk/internal/loader/") || className.startsWith("jdk/internal/reflect/");
}

bool isNeverWrapped(const RString& className) {
  return takesPartInNativeLinking(className) || switchesCarrierThreads(className) ||
         std::ranges::any_of(rules().unwrappedPrefixes,
                             [&](const RString& prefix) { return className.startsWith(prefix.c_str()); });
}

bool isCandidateInSystem(const RString& name) {
  return name == "arraycopy" || (name == "currentTimeMillis" && rules().wrapsCurrentTime) ||
         (name == "nanoTime" && rules().wrapsNanoTime);
}

bool isCandidate(const RString& className, const RString& name) {
  if (name.startsWith(ourNativeMethodPrefix.c_str())) return false;
  if (className == "java/lang/System") return !ourIsIBM && isCandidateInSystem(name);
  if (className == "java/lang/Object") return name == "wait" && rules().wrapsWait;
  if (name == "registerNatives" && className.startsWith("java/lang/")) return false;
  if (ourIsIBM && (className == "java/lang/String" || className.startsWith("java/lang/reflect"))) return false;
  return className != "java/lang/Thread" ||
         (name != "isInterrupted" && name != "interruptedImpl" && name != "currentThread");
}

// The annotation has moved in Java 16.
bool isIntrinsicCandidate(const MethodInfo& method) {
  return method.hasMatchingAnnotation("Ljdk/internal/HotSpotIntrinsicCandidate;") ||
         method.hasMatchingAnnotation("Ljdk/internal/vm/annotation/IntrinsicCandidate;");
}

void logSkippedNative(const MethodInfo& method, const char* reason = nullptr) {
  verboseMessage(reason == nullptr ? concat("-n ", method.getName()) : concat("-n ", method.getName(), ' ', reason));
}

// The names and flags of all methods but the private ones enter a serialVersionUID that is not declared, and with
// another one the program could not read what it has stored. A class file does not show whether a supertype is
// serialisable.
bool entersSerialVersion(const ClassFile& classFile, const MethodInfo& method) {
  return !method.isPrivate() && !classFile.hasField("serialVersionUID") &&
         (classFile.hasDirectInterface("java/io/Serializable") ||
          classFile.hasDirectInterface("java/io/Externalizable"));
}

bool shouldWrap(const ClassFile& classFile, const MethodInfo& method) {
  const RString& className = classFile.getSignature();
  if (!isCandidate(className, method.getName())) {
    logSkippedNative(method);
    return false;
  }
  if (entersSerialVersion(classFile, method)) {
    logSkippedNative(method, "serialVersionUID");
    return false;
  }
  if ((rules().wrapsIntrinsics && !rules().logsIntrinsics) || !isIntrinsicCandidate(method)) return true;
  if (!rules().wrapsIntrinsics && className != "java/lang/System") {
    logSkippedNative(method, "intrinsicCandidate");
    return false;
  }
  Logger::message(concat("intrinsicCandidate: ", method.getName()));
  return true;
}

// A list of its own, because wrapping adds to that of the class.
RVector<MethodInfo*> findNativeMethods(const ClassFile& classFile) {
  RVector<MethodInfo*> natives;
  for (const auto& method : classFile.getMethods()) {
    if (method->isNative()) natives.push(method.get());
  }
  return natives;
}

// Returns the slots that they take.
int generateArgumentLoads(ByteCodeGenerator& body, const MethodInfo& method) {
  int slot = method.isStatic() ? 0 : generateVariableLoad(body, "Ljava/lang/Object;", 0);
  const RString& descriptor = method.getDescriptor();
  size_t position = 1;
  for (const RString& type : method.getParameterTypes()) {
    const size_t element = std::min(type.view().find_first_not_of('['), type.view().size());
    if (type.view().find_first_of("BCDFIJLSZ") != element) {
      Logger::error(concat("Invalid descriptor: ", descriptor.view().substr(position + element)));
    }
    slot += generateVariableLoad(body, type, slot);
    position += type.view().size();
  }
  return slot;
}

}  // namespace

bool wrapNativeMethods(ClassFile& classFile) {
  const RVector<MethodInfo*> natives = findNativeMethods(classFile);
  if (natives.isEmpty()) return false;
  if (isNeverWrapped(classFile.getSignature())) {
    verboseMessage("-n");
    return false;
  }

  bool isChanged = false;
  for (MethodInfo* method : natives) {
    if (!shouldWrap(classFile, *method)) continue;
    verboseMessage(concat("N ", method->getName()));
    instrumentNativeMethod(classFile, *method);
    getMethodId(classFile, *method, true);  // to the user it is a native method still
    isChanged = true;
  }
  return isChanged;
}

void instrumentNativeMethod(ClassFile& classFile, MethodInfo& method) {
  R_ASSERT(method.getCodeAttribute() == nullptr);
  const RString prefixedName = concat(ourNativeMethodPrefix, method.getName());
  classFile.findOrCreateMethod(prefixedName, method.getDescriptor(), method.getAccessFlags());

  ByteCodeGenerator body;
  const int argumentSlots = generateArgumentLoads(body, method);
  // With a virtual call, super.m() would end in the native method of the subclass.
  body.push(method.isStatic() ? Opcode::InvokeStatic : Opcode::InvokeSpecial,
            classFile.findOrCreateMethodRef(classFile.getSignature(), prefixedName, method.getDescriptor()));
  const int resultWords = generateReturn(body, method.getReturnType());

  method.makeNotNative();
  classFile.findOrCreateUtf8(CodeAttribute::NAME);
  CodeAttribute* code = method.createCodeAttribute();
  code->incMaxStackCount(std::max(argumentSlots, resultWords));
  code->incMaxLocalsCount(argumentSlots);
  method.parseStackMapTable(classFile);
  body.applyToCodeAttribute(code);
}
