#pragma once

#include <memory>

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "probes/ProbeDescriptor.h"

// What one registration has made of its classes. It lives on the registering thread's stack, and deletes the
// descriptors that the registry has not taken.
class ProbeCreationResult {
 public:
  // Class names are shown as given. `parameter` counts from 0, and is shown counting from 1.
  void addError(const RString& text);
  void addError(const RString& className, const RString& text);
  void addError(const RString& className, const RString& methodName, const RString& text);
  void addError(const RString& className, const RString& methodName, int parameter, const RString& text);

  bool isOK() const { return errors.isEmpty(); }
  // One error a line.
  RString getAllErrors() const;
  RString getScannedClasses() const;

  // Moves all the descriptors or, if memory runs out, none.
  void moveDescriptorsTo(RVector<std::unique_ptr<ProbeDescriptor>>& registry);

  // Names the top probes whose descriptors were moved.
  void logRegisteredProbeClasses() const;
  // An inner class that was not among the scanned ones may have held callbacks.
  void logMissingInnerClassesWarning() const;

  // Shortens the internal name of a built-in probe to ".Name".
  static RString getProbeClassSignatureForLog(const RString& signature);

  RVector<std::unique_ptr<ProbeDescriptor>> descriptors;
  RVectorSafe<RString> scannedClasses;   // dotted names of the classes that were parsed
  RVectorSafe<RString> innerClassNames;  // dotted names of the inner classes that those declare

 private:
  RVectorSafe<RString> errors;
  RVector<const TopProbe*> myRegisteredProbes;
};

// The items with a line feed between neighbours.
RString joinArray(const RVectorSafe<RString>* items);
