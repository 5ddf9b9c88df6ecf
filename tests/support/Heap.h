#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/ByteReader.h"

class TableImage;

// The heap dump of a memory snapshot. Objects are named by their ids; 0 is null.
//
//   const Heap::Value node = snapshot.heap().staticField("demo.Main", "root");
//   EXPECT_EQ(node["children"][2]["name"].text(), "c");
//   EXPECT_EQ(snapshot.stack(node.object().allocationFrame).top(), "demo.Main.build");
//
// A query for something that is not there throws.
class Heap {
 public:
  using Id = int32_t;

  enum class Kind { Class, Instance, ObjectArray, PrimitiveArray };

  // Types are descriptor letters, with 'L' for every reference.
  struct Object {
    Id id = 0;
    Kind kind = Kind::Instance;
    Id classId = 0;  // of instances and object arrays
    char elementType = 0;
    int32_t length = 0;
    int64_t size = 0;
    int32_t generation = 0;
    int32_t objectMapId = 0;
    int32_t allocationTrn = 0;  // 0 unless the allocation was recorded
    int32_t allocationFrame = 0;
    int64_t allocationTimeMs = 0;
    std::vector<uint8_t> data = {};  // the field block or the elements
  };

  struct Field {
    int32_t nameId = 0;
    std::string name = {};
    char type = 0;
    int32_t modifiers = 0;    // of instance fields
    int64_t staticValue = 0;  // of static fields
  };

  struct Class {
    Id id = 0;
    int32_t nameId = 0;
    std::string name;  // "java.lang.String", "int[]"
    Id superclass = 0;
    Id loader = 0;
    Id signers = 0;
    Id protectionDomain = 0;
    int32_t instanceSize = 0;
    std::vector<Field> staticFields;  // its own, the last declared first
    std::vector<Field> instanceFields;
    std::vector<Id> interfaces;
    std::multimap<int32_t, Id> constantPool;
  };

  struct Root {
    Id object = 0;
    int32_t kindId = 0;
    std::string kind = {};  // "JVMTI_HEAP_ROOT_STACK_LOCAL" ...
    int32_t trn = 0;
    Id threadObject = 0;
    int32_t frame = 0;
    int32_t localNameId = 0;
    std::string localName = {};
  };

  // What a field or an array element holds.
  class Value {
   public:
    Value(const Heap& heap, char type, int64_t bits) : myHeap(&heap), myType(type), myBits(bits) {}

    char type() const { return myType; }
    // An integer or boolean with its Java value, or the bits of a float or double.
    int64_t bits() const { return myBits; }
    double real() const;

    // The rest is for references.
    Id id() const;
    bool isNull() const { return id() == 0; }
    const Object& object() const { return myHeap->objectOf(id()); }
    std::string className() const { return myHeap->classNameOf(object()); }
    // Of the fields of that name, the one nearest to the object's class.
    Value operator[](std::string_view field) const;
    Value operator[](int index) const;
    // In the order of the field block, inherited fields included.
    std::vector<std::pair<std::string, Value>> fields() const;
    // The characters of a java.lang.String that has only Latin-1 ones.
    std::string text() const;

   private:
    const Heap* myHeap;
    char myType;
    int64_t myBits;
  };

  std::unordered_map<Id, Object> objects;  // class objects included
  std::map<Id, Class> classes;
  std::vector<Root> roots;

  Value reference(Id id) const { return {*this, 'L', id}; }
  const Object& objectOf(Id id) const;
  const Class& classOf(Id id) const;
  std::string classNameOf(const Object& object) const;

  std::vector<const Class*> classesNamed(std::string_view name) const;
  // The only class of that name.
  const Class& classNamed(std::string_view name) const;
  Value staticField(std::string_view className, std::string_view field) const;
  // Objects and arrays of exactly that class, live or not, by ascending id.
  std::vector<Value> instancesOf(std::string_view className) const;
  std::vector<Root> rootsOf(Id object) const;

 private:
  friend class Snapshot;

  // These answer false for a tag that is not the heap dump's.
  bool readRecord(int tag, ByteReader& in);
  bool readClassLinks(int subRecord, ByteReader& in);
  // Fills in the names, and throws FormatError if an id leads nowhere.
  void resolve(const TableImage& tables, int objectCount);

  void readSegment(ByteReader& in);
  Object& readObjectHead(Kind kind, ByteReader& in);
  void readClassDump(ByteReader& in);
  void checkReferences(const Object& object) const;
  void checkReference(Id id) const;

  std::map<int32_t, std::string> myNames;
  bool myHasEnded = false;
};
