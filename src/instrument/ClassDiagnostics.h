#pragma once

#include <cstdint>

#include "classfile/ClassFile.h"
#include "foundation/RString.h"

// What the class-load hook tells about its work.

// Appends "[<JVMTI phase>] ", or nothing in the live phase. Without an environment the phase is -1.
void appendPhasePrefix(RString& text);

// Logs "<reason>: <className>" behind the phase.
void logClass(const RString& className, const char* reason);

// Logs only under "debug=bci".
void verboseMessage(const RString& text);

// Whether "debug=bci" or "debug=bci_times" was given.
bool logsEachClass();

// Adds a parsed class to the totals, which are logged at thinning intervals. Needs ourLock.
void countProcessedClass(const RString& dottedName, int64_t elapsedNs, bool isChanged);

// Under "_dump_classes=<directory>", keeps a class's bytes in files: as they came, at once, and as they leave.
// Needs ourLock.
class ClassDump {
 public:
  ClassDump(const RString& className, ByteSpan original);

  void writeChanged(ByteSpan bytes) const { write(".class", bytes); }

 private:
  void write(const char* suffix, ByteSpan bytes) const;

  RString myBasePath;  // empty without the option
};
