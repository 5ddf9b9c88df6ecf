#include "instrument/InitializationGuard.h"

#include "classfile/CodeEditor.h"
#include "classfile/Detectors.h"
#include "instrument/LoaderReach.h"

namespace {

constexpr std::string_view INITIALIZER_DESCRIPTOR = "()V";
// Before this version ldc takes no class.
constexpr int VERSION_WITH_CLASS_CONSTANTS = 49;
// The most that the guard pushes, on the empty stack of the initializer's start.
constexpr int GUARD_STACK_WORDS = 6;
// goto, and the second handler's pop.
constexpr int TAIL_BYTES = 4;
constexpr std::string_view SETTLING_METHOD = "settleWovenClass";

MethodInfo& createInitializer(ClassFile& classFile) {
  const int index = classFile.findOrCreateMethod(CLASS_INITIALIZER, INITIALIZER_DESCRIPTOR, ACC_STATIC);
  MethodInfo& method = *classFile.getMethods()[index];
  classFile.findOrCreateUtf8(CodeAttribute::NAME);
  method.createCodeAttribute();
  method.parseStackMapTable(classFile);
  return method;
}

class GuardCode {
 public:
  explicit GuardCode(ClassFile& classFile) : myClass(classFile) {}

  // Where the handlers are, in the block. The first one, if any, protects what lies before it, the second what lies
  // between the two.
  struct Handlers {
    int first = -1;
    int second = 0;
  };

  // Callback.settleWovenClass(thisClass), with `callsDirectly` first through the class's own loader; where that
  // fails, or else, the same through reflection from the boot loader. A throwable out of either is dropped. `pad`
  // makes the block a multiple of four bytes.
  ByteCodeGenerator generate(bool callsDirectly, bool pad, Handlers* handlers) {
    ByteCodeGenerator code;
    if (callsDirectly) {
      pushThisClass(code);
      code.push(Opcode::InvokeStatic, method(LoaderReach::CALLBACK_CLASS, SETTLING_METHOD, "(Ljava/lang/Class;)V"));
      code.if_begin(Opcode::Goto);
      handlers->first = code.length();
      code.push(Opcode::Pop);
    }
    generateReflectiveCall(code);
    if (pad) code.padToMultipleOf4(TAIL_BYTES);
    code.if_begin(Opcode::Goto);
    handlers->second = code.length();
    code.push(Opcode::Pop);
    code.if_end();
    if (callsDirectly) code.if_end();
    return code;
  }

 private:
  // Callback.class.getMethod("settleWovenClass", Class.class).invoke(null, thisClass), with the Callback of the boot
  // loader, for a loader that does not reach it.
  void generateReflectiveCall(ByteCodeGenerator& code) {
    code.pushPoolConstant(text(RString(LoaderReach::CALLBACK_CLASS).replace('/', '.')));
    code.push(Opcode::IConst0);
    code.push(Opcode::AConstNull);
    code.push(Opcode::InvokeStatic,
              method("java/lang/Class", "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;"));
    code.pushPoolConstant(text(SETTLING_METHOD));
    pushArrayOfOne(code, "java/lang/Class");
    pushThisClass(code);
    code.push(Opcode::InvokeVirtual, method("java/lang/Object", "getClass", "()Ljava/lang/Class;"));
    code.push(Opcode::AAStore);
    code.push(Opcode::InvokeVirtual, method("java/lang/Class", "getMethod",
                                            "(Ljava/lang/String;[Ljava/lang/Class;)Ljava/lang/reflect/Method;"));
    code.push(Opcode::AConstNull);
    pushArrayOfOne(code, "java/lang/Object");
    pushThisClass(code);
    code.push(Opcode::AAStore);
    code.push(Opcode::InvokeVirtual, method("java/lang/reflect/Method", "invoke",
                                            "(Ljava/lang/Object;[Ljava/lang/Object;)Ljava/lang/Object;"));
    code.push(Opcode::Pop);
  }

  int text(std::string_view value) { return myClass.findOrCreateStringInfo(value); }
  int method(std::string_view owner, std::string_view name, std::string_view descriptor) {
    return myClass.findOrCreateMethodRef(owner, name, descriptor);
  }

  // Leaves the array and its index 0 on top of it.
  void pushArrayOfOne(ByteCodeGenerator& code, const char* elementType) {
    code.push(Opcode::IConst1);
    code.push(Opcode::ANewArray, myClass.findOrCreateConstantClass(elementType));
    code.push(Opcode::Dup);
    code.push(Opcode::IConst0);
  }

  void pushThisClass(ByteCodeGenerator& code) {
    if (myClass.getMajorVersion() >= VERSION_WITH_CLASS_CONSTANTS) {
      code.pushPoolConstant(myClass.getThisClass());
      return;
    }
    // The class's own loader has defined it, and finds it by name without asking anybody.
    code.pushPoolConstant(text(myClass.getSignature().replace('/', '.')));
    code.push(Opcode::InvokeStatic, method("java/lang/Class", "forName", "(Ljava/lang/String;)Ljava/lang/Class;"));
  }

  ClassFile& myClass;
};

}  // namespace

GuardResult addInitializationGuard(ClassFile& classFile, bool callsDirectly) {
  MethodInfo* initializer = classFile.findMethod(CLASS_INITIALIZER, INITIALIZER_DESCRIPTOR);
  const bool isCreated = initializer == nullptr;
  if (isCreated) initializer = &createInitializer(classFile);
  CodeAttribute* code = initializer->getCodeAttribute();
  if (code == nullptr || !code->hasRoomFor(GUARD_STACK_WORDS, 0)) return GuardResult::NoRoom;

  GuardCode::Handlers handlers;
  const ByteCodeGenerator guard =
      GuardCode(classFile).generate(callsDirectly, SwitchDetector::containsSwitch(code->getCode()), &handlers);
  CodeEditor editor(*code);
  const CodeEditor::BlockId block = editor.insertAtStart(guard);
  if (!editor.apply(0, callsDirectly ? 2 : 1)) return GuardResult::NoRoom;

  const int start = editor.positionOf(block);
  const VerificationType throwable("Ljava/lang/Throwable;", classFile);
  const int second = start + handlers.second;
  if (callsDirectly) {
    const int first = start + handlers.first;
    code->addOutermostExceptionHandler(start, first, first, throwable);
    code->addOutermostExceptionHandler(first + 1, second, second, throwable);
  } else {
    code->addOutermostExceptionHandler(start, second, second, throwable);
  }
  code->addStackMapFrames(guard.getBranchTargets(), start, VerificationType(), StackMapFrame::NEVER, false);
  code->ensureStackCapacity(GUARD_STACK_WORDS);
  return isCreated ? GuardResult::Created : GuardResult::Inserted;
}

bool keepInitializer(ClassFile& classFile) {
  if (classFile.findMethod(CLASS_INITIALIZER, INITIALIZER_DESCRIPTOR) != nullptr) return true;
  createInitializer(classFile);
  return false;
}
