/*
 * Reads the heap dump of a snapshot into maps of objects and classes and a list of roots, checks
 * it, and answers queries about it. Records come first, one call each, and segments carry the
 * objects; a class must have its own record before its dump or its links. Then resolve() fills in
 * the names and follows the references, so queries by name work only after it. A Value holds just
 * a type letter and bits, and goes back to the heap's data whenever a field or an element is asked
 * for.
 */
#include "support/Heap.h"

#include <algorithm>
#include <bit>

#include "support/TableImage.h"

namespace {

enum Record { STRING = 0x01, CLASS = 0x02, SEGMENT = 0x1C, END = 0x2C };
enum SubRecord { CLASS_DUMP = 0x20, INSTANCE = 0x21, OBJECT_ARRAY = 0x22, PRIMITIVE_ARRAY = 0x23, ROOT = 0xFF };
enum ClassLinks { INTERFACES = 8, CONSTANT_POOL = 9 };
enum InfoFlag { HAS_MAP_ID = 1, HAS_ALLOCATION = 2, ALWAYS = 4, WIDE_SIZE = 8 };

struct Type {
  int code;
  char letter;
  size_t size;
  const char* name;
};

constexpr Type TYPES[] = {{2, 'L', 4, "object"}, {4, 'Z', 1, "boolean"}, {5, 'C', 2, "char"},
                          {6, 'F', 4, "float"},  {7, 'D', 8, "double"},  {8, 'B', 1, "byte"},
                          {9, 'S', 2, "short"},  {10, 'I', 4, "int"},    {11, 'J', 8, "long"}};

// The letter must be one from the table, as there is no check for a miss. readType() gives out no
// others.
const Type& typeOf(char letter) {
  return *std::ranges::find(TYPES, letter, &Type::letter);
}

char readType(ByteReader& in) {
  const Type* type = std::ranges::find(TYPES, in.readByte(), &Type::code);
  if (type == std::end(TYPES)) in.fail("unknown type code");
  return type->letter;
}

// Bytes, shorts and ints keep their sign, while a char has none: FF FF is -1 as 'S' and 65535 as
// 'C'. Floats and doubles stay raw bits until Value::real() converts them.
int64_t readValue(ByteReader& in, char type) {
  switch (typeOf(type).size) {
    case 1:
      return static_cast<int8_t>(in.readByte());
    case 2:
      return type == 'C' ? static_cast<uint16_t>(in.readShort()) : in.readShort();
    case 4:
      return in.readInt();
    default:
      return in.readLong();
  }
}

void skipZero(ByteReader& in) {
  if (in.readInt() != 0) in.fail("a reserved word is not 0");
}

std::vector<uint8_t> readData(ByteReader& in, size_t size) {
  const auto bytes = in.readBytes(size);
  return {bytes.begin(), bytes.end()};
}

void require(bool condition, std::string_view problem, Heap::Id id) {
  if (!condition) throw FormatError(std::string(problem) + ' ' + std::to_string(id));
}

}  // namespace

// ---- Reading

bool Heap::readRecord(int tag, ByteReader& in) {
  // After the end record nothing more is accepted, whatever its tag.
  if (myHasEnded) return false;
  if (tag == STRING) {
    const int32_t id = in.readInt();
    // The text has no length of its own; it is the rest of the record.
    const auto text = in.readBytes(in.remaining());
    myNames[id].assign(text.begin(), text.end());
  } else if (tag == CLASS) {
    // Serial numbers count from 1 without gaps: with two classes known, the next record must carry
    // 3.
    if (in.readInt() != std::ssize(classes) + 1) in.fail("a gap in the class serial numbers");
    const Id id = in.readInt();
    skipZero(in);
    classes[id].id = id;
    classes[id].nameId = in.readInt();
  } else if (tag == SEGMENT) {
    readSegment(in);
  } else if (tag == END) {
    myHasEnded = true;
  } else {
    return false;
  }
  return true;
}

void Heap::readSegment(ByteReader& in) {
  while (!in.atEnd()) {
    const int tag = in.readByte();
    if (tag == CLASS_DUMP) {
      readClassDump(in);
    } else if (tag == INSTANCE) {
      // The reference points into the map, where the entry stays put when others are added, so the
      // rest can be filled in later.
      Object& object = readObjectHead(Kind::Instance, in);
      object.classId = in.readInt();
      object.data = readData(in, in.readCount());
    } else if (tag == OBJECT_ARRAY || tag == PRIMITIVE_ARRAY) {
      Object& array = readObjectHead(tag == OBJECT_ARRAY ? Kind::ObjectArray : Kind::PrimitiveArray, in);
      array.length = in.readCount();
      // The two kinds of array differ here: one gives a class id, the other a type code. The size
      // of the data follows from it, so an int array of length 3 has 12 bytes.
      array.classId = tag == OBJECT_ARRAY ? in.readInt() : 0;
      array.elementType = tag == OBJECT_ARRAY ? 'L' : readType(in);
      array.data = readData(in, array.length * typeOf(array.elementType).size);
    } else if (tag == ROOT) {
      // Braced initializers run from left to right, so the order of these members is the order in
      // the dump.
      roots.push_back({.object = in.readInt(),
                       .kindId = in.readInt(),
                       .trn = in.readInt(),
                       .threadObject = in.readInt(),
                       .frame = in.readInt(),
                       .localNameId = in.readInt()});
    } else {
      in.fail("unknown heap sub-record " + std::to_string(tag));
    }
  }
}

Heap::Object& Heap::readObjectHead(Kind kind, ByteReader& in) {
  const int flags = in.readByte();
  // ALWAYS has to be set and unknown bits must be clear: 5 is accepted, 1 and 20 are not.
  if ((flags & ~(HAS_MAP_ID | HAS_ALLOCATION | WIDE_SIZE)) != ALWAYS) in.fail("bad object flags");
  // Built apart from the map, because the id that is its key comes only after the optional parts.
  Object object{.kind = kind};
  object.size = (flags & WIDE_SIZE) != 0 ? in.readLong() : in.readInt();
  object.generation = in.readInt();
  if ((flags & HAS_MAP_ID) != 0) object.objectMapId = in.readInt();
  if ((flags & HAS_ALLOCATION) != 0) {
    object.allocationTrn = in.readInt();
    object.allocationFrame = in.readInt();
    object.allocationTimeMs = in.readLong();
  }
  object.id = in.readInt();
  skipZero(in);

  const auto [entry, isNew] = objects.emplace(object.id, object);
  require(isNew, "two objects have the id", object.id);
  return entry->second;
}

void Heap::readClassDump(ByteReader& in) {
  // classOf() turns an unknown id into a FormatError; at() then gives the entry in a form that can
  // be changed.
  Class& type = classes.at(classOf(readObjectHead(Kind::Class, in).id).id);
  for (Id* link : {&type.superclass, &type.loader, &type.signers, &type.protectionDomain}) *link = in.readInt();
  skipZero(in);
  skipZero(in);
  type.instanceSize = in.readCount();
  if (in.readShort() != 0) in.fail("a class dump with a constant pool");

  // Read as a char to get an unsigned count, up to 65535.
  type.staticFields.resize(readValue(in, 'C'));
  for (Field& field : type.staticFields) {
    field = {.nameId = in.readInt(), .type = readType(in)};
    field.staticValue = readValue(in, field.type);
  }
  type.instanceFields.resize(readValue(in, 'C'));
  for (Field& field : type.instanceFields) {
    // Unlike a static field, an instance field has modifiers here and no value, since values are
    // in the data of each instance.
    field = {.nameId = in.readInt(), .type = readType(in), .modifiers = in.readInt()};
  }
}

bool Heap::readClassLinks(int subRecord, ByteReader& in) {
  if (subRecord != INTERFACES && subRecord != CONSTANT_POOL) return false;
  Class& type = classes.at(classOf(in.readInt()).id);
  for (int count = in.readCount(); count > 0; count--) {
    const int32_t first = in.readInt();
    if (subRecord == INTERFACES) {
      type.interfaces.push_back(first);
    } else {
      // An interface entry is one word, a constant pool entry two: the index and the object.
      type.constantPool.emplace(first, in.readInt());
    }
  }
  return true;
}

// ---- Checking

void Heap::resolve(const TableImage& tables, int objectCount) {
  // Without the end record the dump may be cut short, so nothing in it is used.
  if (!myHasEnded) throw FormatError("the heap dump has no end");
  const auto nameOf = [&](int32_t id) {
    // A name must be in the dump's own strings and read the same in the tables. Testing contains()
    // first keeps operator[] from adding an empty entry.
    require(myNames.contains(id) && myNames[id] == tables.text(id), "no matching string record", id);
    return myNames[id];
  };
  const auto checkFrame = [&](int32_t id) { require(id == 0 || tables.frames.contains(id), "no frame", id); };

  for (auto& [id, type] : classes) {
    type.name = nameOf(type.nameId);
    // A class record alone makes only the entry in classes; its dump adds the class object with
    // the same id.
    require(objectOf(id).kind == Kind::Class, "no class dump for", id);
    for (const Id link : {type.superclass, type.loader, type.signers, type.protectionDomain}) checkReference(link);
    // Stricter than the other links: an interface must be a known class, and 0 is refused.
    for (const Id link : type.interfaces) classOf(link);
    for (const auto& [index, link] : type.constantPool) checkReference(link);
    for (Field& field : type.instanceFields) field.name = nameOf(field.nameId);
    for (Field& field : type.staticFields) {
      field.name = nameOf(field.nameId);
      if (field.type == 'L') checkReference(static_cast<Id>(field.staticValue));
    }
  }
  for (const auto& [id, object] : objects) {
    require(id >= 1 && id <= objectCount, "an id outside the object count:", id);
    require(tables.generations.contains(object.generation), "no generation for the object", id);
    checkFrame(object.allocationFrame);
    checkReferences(object);
  }
  for (Root& root : roots) {
    root.kind = tables.text(root.kindId);
    root.localName = tables.text(root.localNameId);
    // A root must name an object, whereas its thread object, frame and TRN may be 0.
    objectOf(root.object);
    checkReference(root.threadObject);
    checkFrame(root.frame);
    if (root.trn != 0) tables.threadName(root.trn);
  }
}

void Heap::checkReferences(const Object& object) const {
  if (object.kind == Kind::ObjectArray) {
    classOf(object.classId);
    for (int i = 0; i < object.length; i++) checkReference(reference(object.id)[i].id());
  } else if (object.kind == Kind::Instance) {
    // Besides the references, fields() checks that the field block is used up, so resolving tests
    // the layout of each instance.
    for (const auto& [name, value] : reference(object.id).fields()) {
      if (value.type() == 'L') checkReference(value.id());
    }
  }
}

void Heap::checkReference(Id id) const {
  if (id != 0) objectOf(id);
}

// ---- Queries

const Heap::Object& Heap::objectOf(Id id) const {
  const auto found = objects.find(id);
  require(found != objects.end(), "no object", id);
  return found->second;
}

const Heap::Class& Heap::classOf(Id id) const {
  const auto found = classes.find(id);
  require(found != classes.end(), "no class", id);
  return found->second;
}

std::string Heap::classNameOf(const Object& object) const {
  if (object.kind == Kind::Class) return "java.lang.Class";
  // Primitive arrays have no class id, so the name comes from the type table: 'I' gives "int[]".
  if (object.kind == Kind::PrimitiveArray) return std::string(typeOf(object.elementType).name) + "[]";
  return classOf(object.classId).name;
}

std::vector<const Heap::Class*> Heap::classesNamed(std::string_view name) const {
  std::vector<const Class*> found;
  for (const auto& [id, type] : classes) {
    if (type.name == name) found.push_back(&type);
  }
  return found;
}

const Heap::Class& Heap::classNamed(std::string_view name) const {
  const auto found = classesNamed(name);
  // Several class loaders may each define a class of one name. Use classesNamed() where that can
  // happen.
  if (found.size() != 1) throw FormatError(std::to_string(found.size()) + " classes are named " + std::string(name));
  return *found[0];
}

Heap::Value Heap::staticField(std::string_view className, std::string_view field) const {
  for (const Field& candidate : classNamed(className).staticFields) {
    if (candidate.name == field) return {*this, candidate.type, candidate.staticValue};
  }
  throw FormatError("no static field " + std::string(field));
}

std::vector<Heap::Value> Heap::instancesOf(std::string_view className) const {
  std::vector<Value> found;
  for (const auto& [id, object] : objects) {
    if (classNameOf(object) == className) found.push_back(reference(id));
  }
  // The map has no order, so sorting makes the result the same from run to run.
  std::ranges::sort(found, {}, &Value::id);
  return found;
}

std::vector<Heap::Root> Heap::rootsOf(Id object) const {
  std::vector<Root> found;
  std::ranges::copy_if(roots, std::back_inserter(found), [&](const Root& root) { return root.object == object; });
  return found;
}

double Heap::Value::real() const {
  // The bits were widened as an int, so they are cut back to 32 first: 0x3FC00000 becomes 1.5.
  if (myType == 'F') return std::bit_cast<float>(static_cast<int32_t>(myBits));
  if (myType == 'D') return std::bit_cast<double>(myBits);
  throw FormatError("not a floating-point value");
}

Heap::Id Heap::Value::id() const {
  if (myType != 'L') throw FormatError("not a reference");
  return static_cast<Id>(myBits);
}

std::vector<std::pair<std::string, Heap::Value>> Heap::Value::fields() const {
  require(object().kind == Kind::Instance, "not an instance:", id());
  std::vector<std::pair<std::string, Value>> values;
  ByteReader in(object().data, ByteReader::Order::BigEndian);
  // The block starts with the fields of the object's own class and goes up the superclasses. If B
  // with an int extends A with a byte, the int is at 0 and the byte at 4.
  for (Id type = object().classId; type != 0; type = myHeap->classOf(type).superclass) {
    // The JVM does not tell the fields of a class that it has not prepared, not even the inherited ones.
    if (myHeap->classOf(type).instanceSize == 0) break;
    for (const Field& field : myHeap->classOf(type).instanceFields) {
      values.emplace_back(field.name, Value(*myHeap, field.type, readValue(in, field.type)));
    }
  }
  // Bytes left over mean that the classes and the block disagree, and the values above would be
  // misread.
  require(in.atEnd(), "the field block is too long in the object", id());
  return values;
}

Heap::Value Heap::Value::operator[](std::string_view field) const {
  // The nearest class comes first, so the first match hides inherited fields of that name. Each
  // lookup decodes the whole object again.
  for (const auto& [name, value] : fields()) {
    if (name == field) return value;
  }
  throw FormatError("no field " + std::string(field) + " in " + className());
}

Heap::Value Heap::Value::operator[](int index) const {
  const Object& array = object();
  require(index >= 0 && index < array.length, "no element", index);
  // Elements are packed by size, so element 2 of an int array starts at byte 8.
  const size_t offset = index * typeOf(array.elementType).size;
  ByteReader in(std::span(array.data).subspan(offset), ByteReader::Order::BigEndian);
  return {*myHeap, array.elementType, readValue(in, array.elementType)};
}

std::string Heap::Value::text() const {
  const auto& bytes = (*this)["value"].object().data;
  // Bytes are taken over one to one, so a character above 127 stays a single Latin-1 byte and does
  // not become UTF-8.
  return {bytes.begin(), bytes.end()};
}
