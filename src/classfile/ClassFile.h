#pragma once

#include "classfile/FieldInfo.h"
#include "classfile/MethodInfo.h"
#include "foundation/RStringSet.h"

// One class file in memory: parsed, edited, and written back as often as needed.
//
// The bytes may be anything, since the load hook sees them before the JVM does. Whatever is malformed, here or in any
// later call, is an error through Logger::error; after one, the object is only good for being destroyed.
// Texts are modified UTF-8 and never decoded. Class names are internal names, such as "java/lang/String".
// References into the class live as long as it does. It needs no lock, and belongs to one thread at a time.
class ClassFile {
 public:
  // The input is not needed afterwards. Bytes behind the class are not looked at.
  explicit ClassFile(DataInput& in);
  ClassFile(const ClassFile&) = delete;
  ClassFile& operator=(const ClassFile&) = delete;

  // The pool holds a kind of constant that is unknown here. Check this first: nothing else has been read then.
  bool parseFailed() const { return myParseFailed; }

  // A count or a text that has outgrown the format is an error.
  void writeClass(DataOutput& out);

  int getMajorVersion() const { return myMajorVersion; }
  int getAccessFlags() const { return myAccessFlags; }
  int getThisClass() const { return myThisClass; }
  const ConstantPool& getConstantPool() const { return myPool; }
  // findOrCreateMethod() may move the vector's elements, but never a MethodInfo.
  const RVector<std::unique_ptr<MethodInfo>>& getMethods() const { return myMethods; }

  const RString& getConstantClassSignature(int index) const { return myPool.getClassName(index); }
  const RString& getSignature() const { return getConstantClassSignature(myThisClass); }
  // Null for java/lang/Object.
  const RString* getSuperClassSignature() const;
  bool hasInterfaces() const { return !myInterfaces.isEmpty(); }
  bool hasDirectInterface(std::string_view name) const;
  bool hasField(std::string_view name) const;
  // Empty when the class does not say.
  RString getSourceName() const;

  // See InnerClassesAttribute::fillClassNames.
  void fillInnerClassNames(RVector<RString>& out) const;
  // For these two see AnnotationsAttribute.
  bool hasMatchingAnnotation(const RString& pattern) const;
  void fillMethodPatterns(RVector<RString>& patterns, RString& instanceOf, RVector<RString>& retransformIfInstanceOf,
                          bool& discardThrownException) const;

  // Null when there is none. `more` tells whether the name is overloaded.
  MethodInfo* findMethod(std::string_view name, std::string_view descriptor) const;
  MethodInfo* findFirstMethod(std::string_view name, bool& more) const;

  // These return the lowest pool index of an equal constant, after appending whatever is missing.
  int findOrCreateUtf8(std::string_view text) { return myPool.findOrCreateUtf8(text); }
  int findOrCreateConstantClass(int nameIndex) { return myPool.findOrCreate(ConstantClassInfo(nameIndex)); }
  int findOrCreateConstantClass(std::string_view name) { return findOrCreateConstantClass(findOrCreateUtf8(name)); }
  int findOrCreateStringInfo(std::string_view text);
  int findOrCreateNameAndType(int nameIndex, int descriptorIndex);
  int findOrCreateMethodRef(int classIndex, int nameIndex, int descriptorIndex);
  int findOrCreateMethodRef(std::string_view className, std::string_view methodName, std::string_view descriptor);
  int findOrCreateIntInfo(int value) { return myPool.findOrCreate(ConstantIntInfo(value)); }
  int findOrCreateLongInfo(int64_t value) { return myPool.findOrCreate(ConstantLongInfo(value)); }

  // Returns a position in getMethods(). A method that exists keeps its flags; a new one has no attributes.
  int findOrCreateMethod(std::string_view name, std::string_view descriptor, int accessFlags);

  // Never lowers the version. It cannot be raised to one that requires stack-map frames.
  void raiseMajorVersion(int version);

  // Replaces from[i] by to[i] in all texts of the pool, one pair after the other.
  void patchConstantPool(const RVector<RString>& from, const RVector<RString>& to);

  // Deletes the methods whose names begin and end with "$$", and erases those names from all texts.
  void removeUnusedMacroMethods();

  FrameBudget& getFrameBudget() { return myFrameBudget; }

  // For instrumenters: what has been logged about this class, so that each line is logged once.
  RStringSet loggedMessages;

 private:
  void readMembers(DataInput& in);

  int myMagic;
  int myMinorVersion;
  int myMajorVersion;
  ConstantPool myPool;
  bool myParseFailed;
  int myAccessFlags = 0;
  int myThisClass = 0;
  int mySuperClass = 0;
  RVector<int> myInterfaces;
  FrameBudget myFrameBudget;
  RVector<FieldInfo> myFields;
  RVector<std::unique_ptr<MethodInfo>> myMethods;
  AttributeList myAttributes;
};
