#pragma once

#include "db/Records.h"
#include "foundation/RString.h"

class DB;

// Gives each distinct method one id, its row index in the "method" table, for the life of the process. Needs ourLock.
//
// Ids come in blocks of 4096. The "<<init>>" pseudo methods of the instrumentation have blocks of their own, which
// keeps the ids of real methods dense.
class RMethod {
 public:
  // Is shown every new row, to set the flags that depend on the filters. Set at start-up.
  static inline void (*ourOnMethodAdded)(DB* db, MethodRecord* row) = nullptr;

  // Never 0. The class name is dotted; the parameters and the return type are as Java source has them.
  static int getByName(const RString& className, const RString& name, const RString& parameters,
                       const RString& returnType, const RString& sourceFile, bool isNative);

  // The "<<init>>" pseudo method that stands for creating an object of a class.
  static int getPerClassMethod(const RString& className) {
    return getByName(className, "<<init>>", "()", "void", "", false);
  }

  // Clears and then sets MethodFlags, and stamps the row if that changes it.
  static void changeFlags(MethodRecord& row, int set, int clear = 0);

 private:
  friend class DB;
  static void reset();
};
