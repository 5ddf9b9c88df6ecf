#include "classfile/ClassFile.h"

#include "classfile/AnnotationsAttribute.h"
#include "classfile/SimpleAttributes.h"

ClassFile::ClassFile(DataInput& in)
    : myMagic(in.readInt()),
      myMinorVersion(in.readUnsignedShort()),
      myMajorVersion(in.readUnsignedShort()),
      myParseFailed(!myPool.read(in)) {
  if (myParseFailed) return;
  myAccessFlags = in.readUnsignedShort();
  myThisClass = checkedIndex(in.readUnsignedShort());
  mySuperClass = in.readUnsignedShort();
  readMembers(in);
  myAttributes = AttributeList(in, myPool, AttributeOwner::Class);
  for (const auto& method : myMethods) method->parseStackMapTable(*this);
}

void ClassFile::readMembers(DataInput& in) {
  for (int count = in.readUnsignedShort(); count > 0; count--) myInterfaces.push(checkedIndex(in.readUnsignedShort()));
  for (int count = in.readUnsignedShort(); count > 0; count--) myFields.push(FieldInfo(in, myPool));
  for (int count = in.readUnsignedShort(); count > 0; count--) myMethods.push(std::make_unique<MethodInfo>(in, myPool));
}

void ClassFile::writeClass(DataOutput& out) {
  R_ASSERT(!myParseFailed);
  out.writeInt(myMagic);
  out.writeUnsignedShort(myMinorVersion);
  out.writeUnsignedShort(myMajorVersion);
  myPool.writeTo(out);
  for (const int field : {myAccessFlags, myThisClass, mySuperClass}) out.writeUnsignedShort(field);

  out.writeUnsignedShort(myInterfaces.size());
  for (const int index : myInterfaces) out.writeUnsignedShort(index);
  out.writeUnsignedShort(myFields.size());
  for (const FieldInfo& field : myFields) field.writeTo(out);
  out.writeUnsignedShort(checkedU2(myMethods.size()));
  for (const auto& method : myMethods) method->writeTo(out);
  myAttributes.writeTo(out);
}

const RString* ClassFile::getSuperClassSignature() const {
  return mySuperClass == 0 ? nullptr : &getConstantClassSignature(mySuperClass);
}

bool ClassFile::hasDirectInterface(std::string_view name) const {
  return std::ranges::any_of(myInterfaces, [&](int index) { return getConstantClassSignature(index).view() == name; });
}

bool ClassFile::hasField(std::string_view name) const {
  return std::ranges::any_of(myFields, [&](const FieldInfo& field) { return field.getName(myPool).view() == name; });
}

RString ClassFile::getSourceName() const {
  const auto* source = myAttributes.find<SourceFileAttribute>();
  return source != nullptr ? source->getSourceName(myPool) : RString();
}

void ClassFile::fillInnerClassNames(RVector<RString>& out) const {
  if (const auto* inner = myAttributes.find<InnerClassesAttribute>()) inner->fillClassNames(myPool, myThisClass, out);
}

bool ClassFile::hasMatchingAnnotation(const RString& pattern) const {
  return AnnotationsAttribute::hasMatchingAnnotation(pattern, myAttributes, myPool);
}

void ClassFile::fillMethodPatterns(RVector<RString>& patterns, RString& instanceOf,
                                   RVector<RString>& retransformIfInstanceOf, bool& discardThrownException) const {
  const AttributeInfo* found = myAttributes.find(AnnotationsAttribute::NAME_RUNTIME_INVISIBLE, myPool);
  if (found == nullptr || found->getKind() != AnnotationsAttribute::KIND) return;
  static_cast<const AnnotationsAttribute*>(found)->fillMethodPatterns(myPool, patterns, instanceOf,
                                                                      retransformIfInstanceOf, discardThrownException);
}

MethodInfo* ClassFile::findMethod(std::string_view name, std::string_view descriptor) const {
  for (const auto& method : myMethods) {
    if (method->getName().view() == name && method->getDescriptor().view() == descriptor) return method.get();
  }
  return nullptr;
}

MethodInfo* ClassFile::findFirstMethod(std::string_view name, bool& more) const {
  const auto hasName = [&](const auto& method) { return method->getName().view() == name; };
  const auto* first = std::ranges::find_if(myMethods, hasName);
  const bool found = first != myMethods.end();
  more = found && std::any_of(first + 1, myMethods.end(), hasName);
  return found ? first->get() : nullptr;
}

int ClassFile::findOrCreateStringInfo(std::string_view text) {
  return myPool.findOrCreate(ConstantStringInfo(findOrCreateUtf8(text)));
}

int ClassFile::findOrCreateNameAndType(int nameIndex, int descriptorIndex) {
  return myPool.findOrCreate(ConstantNameAndTypeInfo(nameIndex, descriptorIndex));
}

int ClassFile::findOrCreateMethodRef(int classIndex, int nameIndex, int descriptorIndex) {
  return myPool.findOrCreate(ConstantMethodRefInfo(classIndex, findOrCreateNameAndType(nameIndex, descriptorIndex)));
}

int ClassFile::findOrCreateMethodRef(std::string_view className, std::string_view methodName,
                                     std::string_view descriptor) {
  const int descriptorIndex = findOrCreateUtf8(descriptor);
  const int nameIndex = findOrCreateUtf8(methodName);
  return findOrCreateMethodRef(findOrCreateConstantClass(className), nameIndex, descriptorIndex);
}

int ClassFile::findOrCreateMethod(std::string_view name, std::string_view descriptor, int accessFlags) {
  R_ASSERT(accessFlags >= 0);
  const int nameIndex = findOrCreateUtf8(name);
  const int descriptorIndex = findOrCreateUtf8(descriptor);
  for (int i = 0; i < myMethods.size(); i++) {
    if (myMethods[i]->equals(nameIndex, descriptorIndex)) return i;
  }
  myMethods.push(std::make_unique<MethodInfo>(accessFlags, nameIndex, descriptorIndex, myPool));
  return myMethods.size() - 1;
}

void ClassFile::raiseMajorVersion(int version) {
  if (version <= myMajorVersion) return;
  R_ASSERT(version < VERSION_WITH_FRAMES || myMajorVersion >= VERSION_WITH_FRAMES);
  myMajorVersion = version;
}

void ClassFile::patchConstantPool(const RVector<RString>& from, const RVector<RString>& to) {
  for (int i = 0; i < from.size(); i++) myPool.replaceInTexts(from[i], to[i]);
}

void ClassFile::removeUnusedMacroMethods() {
  RVector<RString> names;
  myMethods.removeIf([&](const std::unique_ptr<MethodInfo>& method) {
    const RString& name = method->getName();
    const bool isMacro = name.startsWith("$$") && name.endsWith("$$");
    if (isMacro) names.push(name);
    return isMacro;
  });
  for (const RString& name : names) myPool.replaceInTexts(name, "");
}
