/*
 * Puts a class-initializing step at the start of the JDK's native reflective accessors. The table
 * of accessor calls drives both ways to it: the edit of a class file that passes through the hook,
 * and the search for accessors that were loaded earlier, which are retransformed so that they pass
 * through the same edit. The state only moves forward, from NotNeeded through Needed and Running
 * to Done, so that search runs at most once per process.
 */
#include "instrument/ReflectiveInitialization.h"

#include <algorithm>
#include <atomic>

#include "classfile/CodeEditor.h"
#include "classfile/Detectors.h"
#include "foundation/RLock.h"
#include "platform/JvmtiReferences.h"
#include "platform/JvmtiUtils.h"
#include "probes/ClassRetransformation.h"

namespace {

constexpr std::string_view METHOD_TYPE = "Ljava/lang/reflect/Method;";
constexpr std::string_view CONSTRUCTOR_TYPE = "Ljava/lang/reflect/Constructor;";

// A Java method of an accessor that calls the native, and the accessor's field that holds what it calls.
struct AccessorCall {
  std::string_view className;
  std::string_view method;
  // Needed beside the name, because one accessor class in the table has two overloads of `invoke`.
  std::string_view descriptor;
  std::string_view field;
  std::string_view fieldType;
};

// Up to Java 21, and since Java 22, where the natives serve only before the JDK's method handles work.
constexpr AccessorCall ACCESSOR_CALLS[] = {
    {"jdk/internal/reflect/NativeMethodAccessorImpl", "invoke",
     "(Ljava/lang/Object;[Ljava/lang/Object;)Ljava/lang/Object;", "method", METHOD_TYPE},
    {"jdk/internal/reflect/NativeConstructorAccessorImpl", "newInstance", "([Ljava/lang/Object;)Ljava/lang/Object;",
     "c", CONSTRUCTOR_TYPE},
    {"jdk/internal/reflect/DirectMethodHandleAccessor$NativeAccessor", "invoke",
     "(Ljava/lang/Object;[Ljava/lang/Object;)Ljava/lang/Object;", "method", METHOD_TYPE},
    {"jdk/internal/reflect/DirectMethodHandleAccessor$NativeAccessor", "invoke",
     "(Ljava/lang/Object;[Ljava/lang/Object;Ljava/lang/Class;)Ljava/lang/Object;", "method", METHOD_TYPE},
    {"jdk/internal/reflect/DirectConstructorHandleAccessor$NativeAccessor", "newInstance",
     "([Ljava/lang/Object;)Ljava/lang/Object;", "ctor", CONSTRUCTOR_TYPE},
};

// The deepest point of the inserted code: getUnsafe leaves 1 word, `aload_0` makes it 2, the field
// and then the declaring class replace the top, and ensureClassInitialized takes both, leaving 0.
constexpr int STACK_WORDS = 2;

enum class State { NotNeeded, Needed, Running, Done };
std::atomic<State> ourState{State::NotNeeded};
// The retransformation links classes, whose preparation comes back here on the same thread.
thread_local bool tIsRetransforming = false;
// Needs ourLock. The accessors that the hook has given the step, by their position in ACCESSOR_CALLS.
bool ourIsPatched[std::size(ACCESSOR_CALLS)] = {};

// Unsafe.getUnsafe().ensureClassInitialized(this.<field>.getDeclaringClass())
ByteCodeGenerator initializationCode(ClassFile& classFile, const AccessorCall& call, bool pad) {
  const char* unsafe = "jdk/internal/misc/Unsafe";
  const std::string_view member =
      call.fieldType == METHOD_TYPE ? "java/lang/reflect/Method" : "java/lang/reflect/Constructor";
  ByteCodeGenerator code;
  code.push(Opcode::InvokeStatic, classFile.findOrCreateMethodRef(unsafe, "getUnsafe", "()Ljdk/internal/misc/Unsafe;"));
  code.push(Opcode::ALoad0);
  code.push(Opcode::GetField, classFile.findOrCreateFieldRef(call.className, call.field, call.fieldType));
  code.push(Opcode::InvokeVirtual, classFile.findOrCreateMethodRef(member, "getDeclaringClass", "()Ljava/lang/Class;"));
  code.push(Opcode::InvokeVirtual,
            classFile.findOrCreateMethodRef(unsafe, "ensureClassInitialized", "(Ljava/lang/Class;)V"));
  // The operands of a switch are aligned to 4 bytes from the start of the code, so code put before
  // one must have a length divisible by 4 to keep its padding right. The instructions above take 3
  // + 1 + 3 + 3 + 3 = 13 bytes, which become 16.
  if (pad) code.padToMultipleOf4();
  return code;
}

}  // namespace

bool isNativeReflectiveAccessor(const RString& className) {
  return std::ranges::any_of(ACCESSOR_CALLS, [&](const AccessorCall& call) { return className == call.className; });
}

bool initializeBeforeReflectiveCalls(ClassFile& classFile) {
  bool isChanged = false;
  for (const AccessorCall& call : ACCESSOR_CALLS) {
    if (classFile.getSignature() != call.className || !classFile.hasField(call.field)) continue;
    MethodInfo* method = classFile.findMethod(call.method, call.descriptor);
    // The step loads `this` from slot 0, which a static method does not have.
    CodeAttribute* code = method == nullptr || method->isStatic() ? nullptr : method->getCodeAttribute();
    if (code == nullptr || !code->hasRoomFor(STACK_WORDS, 0)) continue;
    CodeEditor editor(*code);
    editor.insertAtStart(initializationCode(classFile, call, SwitchDetector::containsSwitch(code->getCode())));
    if (!editor.apply()) continue;
    code->incMaxStackCount(STACK_WORDS);
    isChanged = true;
    // The pointer difference is the row's index in the table. A row is marked only after its edit
    // has been applied, so an accessor that was passed over still counts as unpatched.
    ourIsPatched[&call - ACCESSOR_CALLS] = true;
  }
  return isChanged;
}

namespace {

// Whether the hook has seen the class since the agent began.
bool isPatched(const RString& className) {
  // Taken here because the ClassPrepare event comes without the lock, while the hook writes these
  // flags under it.
  const LockHolder lock(&ourLock);
  for (size_t i = 0; i < std::size(ACCESSOR_CALLS); i++) {
    if (ACCESSOR_CALLS[i].className == className.view() && ourIsPatched[i]) return true;
  }
  return false;
}

void retransformLoadedAccessors(JNIEnv* jni) {
  const LoadedClasses loaded(jni);
  RVector<jclass> accessors;
  for (const jclass type : loaded) {
    char* signature = nullptr;
    if (ourJVMTI->GetClassSignature(type, &signature, nullptr) != JVMTI_ERROR_NONE) continue;
    const std::string_view descriptor(signature);
    // Strips the first and last character, so that "La/B;" becomes "a/B". The length check keeps
    // the unsigned subtraction from wrapping. An array type "[La/B;" becomes "La/B", which matches
    // no accessor.
    const RString name(descriptor.size() > 2 ? descriptor.substr(1, descriptor.size() - 2) : std::string_view());
    deallocate(signature);
    if (isNativeReflectiveAccessor(name) && !isPatched(name)) accessors.push(type);
  }
  if (!accessors.isEmpty()) {
    retransformClasses(NoLock(), jni, {accessors.begin(), accessors.end()}, "reflective accessors: ");
  }
}

}  // namespace

void requireReflectiveInitialization() {
  // Only the first request has an effect; once the work is needed, running or done, the exchange
  // fails and the state stays.
  State expected = State::NotNeeded;
  ourState.compare_exchange_strong(expected, State::Needed);
}

void onClassPrepareForReflectiveInitialization(JNIEnv* jni) {
  State state = ourState.load(std::memory_order_acquire);
  if (state == State::NotNeeded || state == State::Done || tIsRetransforming) return;
  // Of several threads that see Needed, the exchange lets one through; the others go on without
  // waiting.
  if (state == State::Needed && ourState.compare_exchange_strong(state, State::Running)) {
    tIsRetransforming = true;
    try {
      retransformLoadedAccessors(jni);
    } catch (...) {
      tIsRetransforming = false;
      // A failure also counts as done, so later class preparations do not try again.
      ourState = State::Done;
      throw;
    }
    tIsRetransforming = false;
    ourState = State::Done;
    return;
  }
  // Another thread retransforms them. It may have to link one that this thread is linking, so this one must not
  // wait for it.
}
