#include "classfile/ForwarderClass.h"

#include <algorithm>
#include <array>

#include "classfile/ByteCodeGenerator.h"
#include "classfile/ConstantPoolInfo.h"
#include "classfile/MethodInfo.h"
#include "classfile/TypedInstructions.h"
#include "foundation/RMap.h"

namespace {

// Java 8's: the first with frames that the JVM checks, and it names nothing newer.
constexpr int FORWARDER_VERSION = 52;
constexpr int ACC_FINAL = 0x0010;
constexpr int ACC_SUPER = 0x0020;

constexpr const char* METHOD_HANDLE = "java/lang/invoke/MethodHandle";
constexpr const char* CALL_SITE = "java/lang/invoke/MutableCallSite";
constexpr const char* CALL_SITE_DESCRIPTOR = "(II)Ljava/lang/invoke/MutableCallSite;";
// The JVM heeds these only in classes of the boot and the platform loader, and each release one name of Hidden.
// ForceInline keeps the call as cheap as a direct one inside a method that is too large for the JIT to inline more.
constexpr std::array METHOD_ANNOTATIONS = {"Ljdk/internal/vm/annotation/Hidden;",
                                           "Ljava/lang/invoke/LambdaForm$Hidden;",
                                           "Ljdk/internal/vm/annotation/ForceInline;"};
// A stable field that holds a value is a constant to the JIT, as a final one is, but may be set after the class is
// defined: by the agent once it has made the call site, or by the method where it had to ask for it.
constexpr std::array FIELD_ANNOTATIONS = {"Ljdk/internal/vm/annotation/Stable;", "Ljava/lang/invoke/Stable;"};

// Packages of java.base under java.lang, java.util and java.io that belong to other modules, which a runtime may lack.
constexpr std::array OTHER_MODULES = {"java/lang/instrument/", "java/lang/management/", "java/util/logging/",
                                      "java/util/prefs/"};

// Stack-map frame types.
constexpr int SAME_FRAME_LAST = 63;
constexpr int SAME_LOCALS_1_STACK_ITEM = 64;
constexpr int SAME_LOCALS_1_STACK_ITEM_EXTENDED = 247;
constexpr int SAME_FRAME_EXTENDED = 251;
constexpr int ITEM_OBJECT = 7;

bool keepsType(std::string_view type) {
  const std::string_view element = type.substr(type.find_first_not_of('['));
  if (!element.starts_with('L')) return true;
  const bool inJavaBase =
      element.starts_with("Ljava/lang/") || element.starts_with("Ljava/util/") || element.starts_with("Ljava/io/");
  return inJavaBase && std::ranges::none_of(
                           OTHER_MODULES, [&](std::string_view other) { return element.substr(1).starts_with(other); });
}

// The pool, each entry once.
class Pool {
 public:
  int utf8(std::string_view text) {
    const RString key = concat('U', text);
    if (const int* found = myIndexes.find(key)) return *found;
    myBytes.writeUnsignedByte(static_cast<int>(ConstantTag::Utf8));
    myBytes.writeUnsignedShort(checkedU2(text.size()));
    myBytes.write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return add(key);
  }

  int type(std::string_view internalName) { return pair(ConstantTag::Class, utf8(internalName)); }

  int nameAndType(std::string_view name, std::string_view descriptor) {
    return pair(ConstantTag::NameAndType, utf8(name), utf8(descriptor));
  }

  int member(ConstantTag tag, std::string_view owner, std::string_view name, std::string_view descriptor) {
    return pair(tag, type(owner), nameAndType(name, descriptor));
  }

  int integer(int value) {
    const RString key = concat('I', value);
    if (const int* found = myIndexes.find(key)) return *found;
    myBytes.writeUnsignedByte(static_cast<int>(ConstantTag::Integer));
    myBytes.writeInt(value);
    return add(key);
  }

  int count() const { return myCount; }
  const RVector<unsigned char>& bytes() const { return myData; }

 private:
  int pair(ConstantTag tag, int first, int second = -1) {
    const RString key = concat(static_cast<int>(tag), ':', first, ':', second);
    if (const int* found = myIndexes.find(key)) return *found;
    myBytes.writeUnsignedByte(static_cast<int>(tag));
    myBytes.writeUnsignedShort(first);
    if (second >= 0) myBytes.writeUnsignedShort(second);
    return add(key);
  }

  int add(const RString& key) {
    myIndexes.put(key, myCount);
    return checkedU2(myCount++);
  }

  RVector<unsigned char> myData;
  DataOutput myBytes{myData};
  RMap<RString, int> myIndexes;
  int myCount = 1;
};

struct Code {
  ByteCodeGenerator code;
  int maxStack = 0;
  int maxLocals = 0;
  RVector<unsigned char> frames;  // the entries of the StackMapTable
  int frameCount = 0;
  int lastFrameOffset = -1;
};

void addSameFrame(Code& code, int offset) {
  const int delta = offset - code.lastFrameOffset - 1;
  DataOutput out(code.frames);
  if (delta <= SAME_FRAME_LAST) {
    out.writeUnsignedByte(delta);
  } else {
    out.writeUnsignedByte(SAME_FRAME_EXTENDED);
    out.writeUnsignedShort(delta);
  }
  code.lastFrameOffset = offset;
  code.frameCount++;
}

void addFrameWithOneItem(Code& code, int offset, int typeIndex) {
  const int delta = offset - code.lastFrameOffset - 1;
  DataOutput out(code.frames);
  if (delta <= SAME_FRAME_LAST) {
    out.writeUnsignedByte(SAME_LOCALS_1_STACK_ITEM + delta);
  } else {
    out.writeUnsignedByte(SAME_LOCALS_1_STACK_ITEM_EXTENDED);
    out.writeUnsignedShort(delta);
  }
  out.writeUnsignedByte(ITEM_OBJECT);
  out.writeUnsignedShort(typeIndex);
  code.lastFrameOffset = offset;
  code.frameCount++;
}

class Writer {
 public:
  Writer(const RString& className, int id, std::span<const ForwardedMethod> methods)
      : myClassName(className), myId(id), myMethods(methods) {}

  RVector<unsigned char> write() {
    // The pool comes first in the file, but is complete only once the methods are made.
    RVector<unsigned char> members;
    DataOutput out(members);
    const int thisClass = myPool.type(myClassName);
    const int superClass = myPool.type("java/lang/Object");
    out.writeUnsignedShort(ACC_PUBLIC | ACC_FINAL | ACC_SUPER | ACC_SYNTHETIC);
    out.writeUnsignedShort(thisClass);
    out.writeUnsignedShort(superClass);
    out.writeUnsignedShort(0);  // interfaces

    const auto forwards = [](const ForwardedMethod& method) { return method.directClass.isEmpty(); };
    const int siteCount = static_cast<int>(std::ranges::count_if(myMethods, forwards));
    out.writeUnsignedShort(checkedU2(siteCount));
    for (size_t i = 0; i < myMethods.size(); i++) {
      if (!forwards(myMethods[i])) continue;
      out.writeUnsignedShort(ACC_PRIVATE | ACC_STATIC | ACC_SYNTHETIC);
      out.writeUnsignedShort(myPool.utf8(fieldName(i)));
      out.writeUnsignedShort(myPool.utf8(concat('L', CALL_SITE, ';')));
      out.writeUnsignedShort(1);
      writeAnnotations(out, FIELD_ANNOTATIONS);
    }

    out.writeUnsignedShort(checkedU2(myMethods.size() + siteCount));
    for (size_t i = 0; i < myMethods.size(); i++) {
      const ForwardedMethod& method = myMethods[i];
      if (!forwards(method)) {
        writeMethod(out, method.name, method.descriptor, makeDirect(method));
        continue;
      }
      writeMethod(out, method.name, method.descriptor, makeForwarding(i));
      writeMethod(out, concat(method.name, BARE_SUFFIX), method.descriptor, makeBare(method));
    }
    out.writeUnsignedShort(0);  // attributes of the class

    RVector<unsigned char> file;
    DataOutput header(file);
    header.writeInt(static_cast<int>(0xCAFEBABE));
    header.writeUnsignedShort(0);
    header.writeUnsignedShort(FORWARDER_VERSION);
    header.writeUnsignedShort(myPool.count());
    file.append(myPool.bytes());
    file.append(members);
    return file;
  }

 private:
  static RString fieldName(size_t index) { return forwarderSiteField(static_cast<int>(index)); }

  // site = site != null ? site : WovenCalls.callSite(id, index);
  // site != null ? site.getTarget().invokeExact(arguments) : name$bare(arguments)
  Code makeForwarding(size_t index) {
    const ForwardedMethod& method = myMethods[index];
    Code code;
    ByteCodeGenerator& out = code.code;
    const int field = myPool.member(ConstantTag::FieldRef, myClassName, fieldName(index), concat('L', CALL_SITE, ';'));
    out.push(Opcode::GetStatic, field);
    out.push(Opcode::Dup);
    out.if_begin(Opcode::IfNonNull);
    out.push(Opcode::Pop);
    out.pushPoolConstant(myPool.integer(myId));
    out.pushIntConstant(static_cast<int>(index));
    out.push(Opcode::InvokeStatic,
             myPool.member(ConstantTag::MethodRef, WOVEN_CALLS_CLASS, CALL_SITE_METHOD, CALL_SITE_DESCRIPTOR));
    out.push(Opcode::Dup);
    out.push(Opcode::PutStatic, field);
    out.if_end();
    addFrameWithOneItem(code, out.length(), myPool.type(CALL_SITE));
    out.push(Opcode::Dup);
    out.if_begin(Opcode::IfNull);
    out.push(Opcode::InvokeVirtual,
             myPool.member(ConstantTag::MethodRef, CALL_SITE, "getTarget", concat("()L", METHOD_HANDLE, ';')));
    const int words = loadArguments(out, method.descriptor);
    out.push(Opcode::InvokeVirtual,
             myPool.member(ConstantTag::MethodRef, METHOD_HANDLE, "invokeExact", method.descriptor));
    const RString returnType = MethodInfo::getReturnTypeBySignature(method.descriptor);
    generateReturn(out, returnType);
    out.if_end();
    addFrameWithOneItem(code, out.length(), myPool.type(CALL_SITE));
    out.push(Opcode::Pop);
    loadArguments(out, method.descriptor);
    out.push(Opcode::InvokeStatic,
             myPool.member(ConstantTag::MethodRef, myClassName, concat(method.name, BARE_SUFFIX), method.descriptor));
    generateReturn(out, returnType);
    code.maxStack = std::max(words + 2, wordsOf(returnType));
    code.maxLocals = words;
    return code;
  }

  Code makeDirect(const ForwardedMethod& method) {
    Code code;
    ByteCodeGenerator& out = code.code;
    if (method.leadingArgument) out.pushPoolConstant(myPool.integer(*method.leadingArgument));
    const int words = loadArguments(out, method.descriptor);
    const RString& descriptor = method.directDescriptor.isEmpty() ? method.descriptor : method.directDescriptor;
    out.push(Opcode::InvokeStatic,
             myPool.member(ConstantTag::MethodRef, method.directClass, method.directName, descriptor));
    const RString returnType = MethodInfo::getReturnTypeBySignature(method.descriptor);
    generateReturn(out, returnType);
    code.maxStack = std::max(words + (method.leadingArgument ? 1 : 0), wordsOf(returnType));
    code.maxLocals = words;
    return code;
  }

  Code makeBare(const ForwardedMethod& method) {
    Code code;
    ByteCodeGenerator& out = code.code;
    const RVector<RString> parameters = MethodInfo::getParameterTypesBySignature(method.descriptor);
    const RString returnType = MethodInfo::getReturnTypeBySignature(method.descriptor);
    const auto slotOf = [&](int parameter) {
      int slot = 0;
      for (int i = 0; i < parameter; i++) slot += wordsOf(parameters[i]);
      return slot;
    };
    const Fallback& fallback = method.fallback;
    if (fallback.thrownParameter >= 0) {
      const int slot = slotOf(fallback.thrownParameter);
      generateVariableLoad(out, parameters[fallback.thrownParameter], slot);
      out.if_begin(Opcode::IfNull);
      generateVariableLoad(out, parameters[fallback.thrownParameter], slot);
      out.push(Opcode::AThrow);
      out.if_end();
      addSameFrame(code, out.length());
    }
    if (fallback.returnedParameter >= 0) {
      generateVariableLoad(out, parameters[fallback.returnedParameter], slotOf(fallback.returnedParameter));
    } else if (fallback.minusOne &&
               (returnType == "B" || returnType == "S" || returnType == "I" || returnType == "J")) {
      out.push(Opcode::IConstM1);
      if (returnType == "J") out.push(Opcode::I2L);
    } else if (returnType != "V") {
      generateZeroLoad(out, returnType);
    }
    generateReturn(out, returnType);
    code.maxStack = std::max(1, wordsOf(returnType));
    code.maxLocals = slotOf(parameters.size());
    return code;
  }

  static int loadArguments(ByteCodeGenerator& out, std::string_view descriptor) {
    int slot = 0;
    for (const RString& type : MethodInfo::getParameterTypesBySignature(descriptor)) {
      generateVariableLoad(out, type, slot);
      slot += wordsOf(type);
    }
    return slot;
  }

  // A public static method, with its code and METHOD_ANNOTATIONS.
  void writeMethod(DataOutput& out, std::string_view name, std::string_view descriptor, const Code& code) {
    out.writeUnsignedShort(ACC_PUBLIC | ACC_STATIC);
    out.writeUnsignedShort(myPool.utf8(name));
    out.writeUnsignedShort(myPool.utf8(descriptor));
    out.writeUnsignedShort(2);  // attributes
    writeCode(out, code);
    writeAnnotations(out, METHOD_ANNOTATIONS);
  }

  // An attribute of annotations without elements.
  template <size_t N>
  void writeAnnotations(DataOutput& out, const std::array<const char*, N>& annotations) {
    out.writeUnsignedShort(myPool.utf8("RuntimeVisibleAnnotations"));
    out.writeInt(2 + 4 * static_cast<int>(N));
    out.writeUnsignedShort(N);
    for (const char* annotation : annotations) {
      out.writeUnsignedShort(myPool.utf8(annotation));
      out.writeUnsignedShort(0);  // no elements
    }
  }

  void writeCode(DataOutput& out, const Code& code) {
    const ByteSpan bytes = code.code.getCode();
    const bool hasFrames = code.frameCount > 0;
    const int framesLength = hasFrames ? 2 + 4 + 2 + static_cast<int>(code.frames.size()) : 0;
    out.writeUnsignedShort(myPool.utf8("Code"));
    out.writeInt(2 + 2 + 4 + static_cast<int>(bytes.size()) + 2 + 2 + framesLength);
    out.writeUnsignedShort(code.maxStack);
    out.writeUnsignedShort(code.maxLocals);
    out.writeInt(static_cast<int>(bytes.size()));
    writeBytes(out, bytes);
    out.writeUnsignedShort(0);  // exception table
    out.writeUnsignedShort(hasFrames ? 1 : 0);
    if (!hasFrames) return;
    out.writeUnsignedShort(myPool.utf8("StackMapTable"));
    out.writeInt(2 + static_cast<int>(code.frames.size()));
    out.writeUnsignedShort(code.frameCount);
    out.write(code.frames.data(), static_cast<int>(code.frames.size()));
  }

  const RString& myClassName;
  const int myId;
  const std::span<const ForwardedMethod> myMethods;
  Pool myPool;
};

}  // namespace

RVector<unsigned char> makeForwarderClass(const RString& className, int id, std::span<const ForwardedMethod> methods) {
  return Writer(className, id, methods).write();
}

RString forwarderSiteField(int method) {
  return concat("site", method);
}

RString eraseForForwarder(std::string_view descriptor) {
  RString erased;
  size_t i = 0;
  while (i < descriptor.size()) {
    const size_t start = i;
    while (i < descriptor.size() && descriptor[i] == '[') i++;
    if (i < descriptor.size() && descriptor[i] == 'L') {
      i = descriptor.find(';', i);
      i = i == std::string_view::npos ? descriptor.size() : i + 1;
    } else {
      if (start == i && (descriptor[i] == '(' || descriptor[i] == ')')) {
        erased.appendAll(descriptor[i++]);
        continue;
      }
      i++;
    }
    const std::string_view type = descriptor.substr(start, i - start);
    erased.appendAll(keepsType(type) ? type : std::string_view("Ljava/lang/Object;"));
  }
  return erased;
}
