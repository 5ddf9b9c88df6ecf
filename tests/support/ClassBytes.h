/*
 * Builds class files byte by byte and converts them to and from ClassFile objects. Small functions
 * make the numbers and counted lists, and ClassBuilder gathers pool entries and methods until
 * bytes() joins them in class file order. Making a piece such as an attribute adds its names to
 * the constant pool and leaves only indexes in the returned string, so a piece fits only the
 * builder that made it.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classfile/ClassFile.h"
#include "classfile/Opcode.h"

// Class files put together by hand, valid or not. Bytes travel in strings.

inline ByteSpan spanOf(const std::string& bytes) {
  // The span borrows the bytes, so the string must outlive it.
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

inline std::string stringOf(ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::unique_ptr<ClassFile> parseClass(const std::string& bytes) {
  DataInput in(spanOf(bytes));
  return std::make_unique<ClassFile>(in);
}

inline std::string bytesOf(ClassFile& classFile) {
  ByteVector bytes;
  DataOutput out(bytes);
  classFile.writeClass(out);
  return stringOf(bytes);
}

// Each value, a number, a character or an Opcode, as one, two or four big-endian bytes.
template <typename... Values>
std::string u1(Values... values) {
  return {static_cast<char>(values)...};
}

template <typename... Values>
std::string u2(Values... values) {
  // Each value is split by itself and the pairs are joined: u2(0xCAFE, 1) gives CA FE 00 01. The
  // cast in u1 drops the higher bits.
  return (u1(values >> 8, values) + ...);
}

template <typename... Values>
std::string u4(Values... values) {
  // The low half needs no mask, because u2 keeps just the last 16 bits of what it gets.
  return (u2(values >> 16, values) + ...);
}

inline std::string nops(int count) {
  // The opcode of nop is 0.
  return std::string(count, '\0');
}

// A two-byte count, and the items.
inline std::string counted(const std::vector<std::string>& items) {
  std::string bytes = u2(items.size());
  for (const std::string& item : items) bytes += item;
  return bytes;
}

class ClassBuilder {
 public:
  using Items = std::vector<std::string>;

  struct Body {
    std::string code;
    int maxStack = 4;
    int maxLocals = 4;
    Items handlers = {};
    Items attributes = {};
  };

  explicit ClassBuilder(const std::string& name = "Sample", int version = 52,
                        const std::string& superName = "java/lang/Object")
      : myVersion(version), myThisClass(type(name)), mySuperClass(type(superName)) {}

  // These return pool indexes. Only texts are shared.
  int constant(const std::string& bytes, int slots = 1) {
    myPool += bytes;
    // Answers the index of the new entry and moves on by its slots. A long or a double takes two,
    // so it needs slots = 2 or later indexes are off by one.
    return std::exchange(myPoolCount, myPoolCount + slots);
  }
  int text(const std::string& value) {
    // A new value starts at 0, which no entry can have, as indexes begin at 1.
    int& index = myTexts[value];
    if (index == 0) index = constant(u1(1) + u2(value.size()) + value);
    return index;
  }
  int type(const std::string& name) { return constant(u1(7) + u2(text(name))); }
  int methodRef(const std::string& owner, const std::string& name, const std::string& descriptor) {
    // Made before the call below, since C++ leaves the order of arguments open and the pool order
    // would vary with it.
    const int ownerIndex = type(owner);
    const int nameIndex = text(name);
    return constant(u1(10) + u2(ownerIndex, constant(u1(12) + u2(nameIndex, text(descriptor)))));
  }
  int thisClass() const { return myThisClass; }

  std::string attribute(const std::string& name, const std::string& body) {
    return u2(text(name)) + u4(body.size()) + body;
  }
  std::string table(const std::string& name, const Items& entries) { return attribute(name, counted(entries)); }
  std::string code(const Body& body) {
    return attribute("Code", u2(body.maxStack, body.maxLocals) + u4(body.code.size()) + body.code +
                                 counted(body.handlers) + counted(body.attributes));
  }

  void addMethod(int flags, const std::string& name, const std::string& descriptor, const Items& attributes = {}) {
    const int nameIndex = text(name);
    myMethods.push_back(u2(flags, nameIndex, text(descriptor)) + counted(attributes));
  }
  // public static int run(int)
  ClassBuilder& addRun(const Body& body) {
    addMethod(ACC_PUBLIC | ACC_STATIC, "run", "(I)I", {code(body)});
    return *this;
  }

  std::string bytes() const {
    // The pool count is one above the last index: a fresh builder has entries 1 to 4 and writes 5.
    return u2(0xCAFE, 0xBABE, 0, myVersion, myPoolCount) + myPool + u2(ACC_PUBLIC, myThisClass, mySuperClass) +
           counted(interfaces) + counted(fields) + counted(myMethods) + counted(attributes);
  }
  std::unique_ptr<ClassFile> parse() const { return parseClass(bytes()); }

  Items interfaces;
  Items fields;
  Items attributes;

 private:
  std::string myPool;
  int myPoolCount = 1;
  std::map<std::string, int> myTexts;
  int myVersion;
  // The constructor fills these two through type(), so they have to stay declared after the pool,
  // its count and the texts.
  int myThisClass;
  int mySuperClass;
  Items myMethods;
};
