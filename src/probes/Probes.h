#pragma once

#include <jni.h>

#include <memory>

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "probes/ProbeCreationResult.h"
#include "probes/ProbeDescriptor.h"
#include "probes/TopProbe.h"
#include "threads/ClassNameFilter.h"

// The registry of probes, which the class-load hook consults for every class.
//
// The globals need ourLock; the operations take it themselves and may run on any number of threads. Those that take a
// JNIEnv must be called without it: they wait for threads that are loading classes, and those wait for the lock.
class Probes {
 public:
  Probes() = delete;

  // In order of registration, which is the order of weaving.
  static RVector<std::unique_ptr<ProbeDescriptor>>& ourProbeDescriptors;
  // In order of creation; it never shrinks.
  static RVector<TopProbe*>& ourTopProbes;
  // The directories and archives in which probe classes are looked up by name.
  static RVectorSafe<RString>& ourProbeClassPathElements;

  // Packages that only a pattern which names them reaches, and the exceptions to that. Dotted.
  static RVectorSafe<RString>& ourIgnoredPrefixes;
  static RVectorSafe<RString>& ourIncludedPrefixes;
  // The methods that neither probes nor tracing may touch. Null until start-up has read it.
  static inline const ClassNameFilter* ourBCIFilter = nullptr;

  // Sets the three above from the settings directory.
  static void readIgnoredPrefixesAndBCIFilter();

  // ---- Making descriptors. Whatever is wrong with the input becomes an error in the result.

  // Validates one class file (ProbeValidation.cpp). A class without @MethodPattern gives neither a descriptor nor an
  // error. `className` may be null; it receives the internal name of any class that could be parsed.
  static void createProbeDescriptor(const RVector<unsigned char>* bytes, PROBE_STATUS status,
                                    ProbeCreationResult* result, RString* className);

  // Validates the named classes and their inner classes from the probe class path (ProbeLookup.cpp). Names are dotted.
  static void createProbeDescriptors(const RVectorSafe<RString>* names, PROBE_STATUS status,
                                     ProbeCreationResult* result);

  // ---- The registry

  // Takes over all the result's descriptors, or none if it has errors or gets one for a class that is registered.
  static void addProbes(ProbeCreationResult* result);

  // Unregisters a class, given in either form, and its inner classes, and appends their internal names to `removed`.
  // A descriptor that has never been woven goes at once; any other stays, as PROBE_REMOVED, until
  // retransformClassesForChangedProbes has taken it out of its classes. True if that must follow.
  static bool removeProbes(const RString& className, RVectorSafe<RString>* removed);

  // Whether a probe's class pattern reaches the class. Both are dotted.
  static bool isProbeApplicable(const RString& className, const RString& classPattern);

  // Appends the names of the top probes in that mode that have descriptors or event tables.
  static void getTopProbeClasses(RVectorSafe<RString>* out, PROBE_ACTIVITY_MODE mode);

  // The class name is dotted or internal. A new top probe starts in the mode that the options give it.
  static TopProbe* findOrCreateTopProbe(const RString& probeClassName);
  // By the exact dotted name; null if there is none.
  static TopProbe* findTopProbe(const RString& name);

  // ---- Bringing loaded classes up to date (ProbeRetransformation.cpp). Each answers an empty text, or the logged
  // reason why the JVM refused.

  // Retransforms the classes that added and removed probes apply to, and settles the status of those probes.
  // `context` names the caller in the log. With `onAttach`, every other class is marked in ourJVMTI2 as left for later.
  static RString retransformClassesForChangedProbes(JNIEnv* env, const RString& context, bool onAttach);

  // Retransforms probe classes themselves, which empties or restores their callbacks. It takes dotted names, because
  // another thread may delete a descriptor as soon as ourLock is released.
  static RString retransformProbes(JNIEnv* env, const RVectorSafe<RString>& probeClassNames);

  // Gives the top probe names[i] the mode modes[i]. Unknown names are ignored.
  static RString changeProbeActivityModes(JNIEnv* env, const RVectorSafe<RString>* names,
                                          const RVector<PROBE_ACTIVITY_MODE>* modes);
};

// Appends the dotted names of a top probe's classes. Needs ourLock.
void appendProbeClassNames(const TopProbe& probe, RVectorSafe<RString>* out);
