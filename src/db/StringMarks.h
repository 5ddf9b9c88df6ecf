#pragma once

#include "foundation/RVector.h"

class DB;

// The string ids that the rows of a database refer to at one moment. Needs ourLock.
class StringMarks {
 public:
  explicit StringMarks(DB& db);

  bool contains(int id) const { return myIsMarked[id]; }

 private:
  void mark(int id);

  template <typename Table, typename... Fields>
  void markFields(Table& table, Fields... fields);

  RPresizedVector<bool> myIsMarked;  // by string id
};
