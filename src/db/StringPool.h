#pragma once

#include "foundation/RLock.h"
#include "foundation/RString.h"

// Interns texts as small ids, the row indexes of the "string" table. Id 0 is "no string".
//
// Needs ourLock. An id stays valid while a row refers to it, if it is pinned, or if its text starts with "tele.". One
// that is only kept elsewhere may name another text after the next collection.
class StringPool {
 public:
  // 0 for a null text. A pin lasts for ever.
  static int getStrIDImpl(const char* text, bool pin = false);
  static int getStrIDImpl(const RString& text, bool pin = false) { return getStrIDImpl(text.c_str(), pin); }

  // Null if the id has no text.
  static const char* getText(int id);

  // Frees the strings that nothing refers to, but only if the pool is large and has grown since the last time.
  static void collectGarbageStrings(const LockHolder&);

 private:
  friend class DB;
  static void reset();
};
