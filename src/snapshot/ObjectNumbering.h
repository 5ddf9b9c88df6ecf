#pragma once

#include <jvmti.h>

#include "foundation/RSet.h"
#include "platform/JniResources.h"
#include "snapshot/ClassInfo.h"
#include "snapshot/HeapWalk.h"

class Progress;

// Gives every object its index for one heap dump (see ObjectTags.h): java.lang.Class, then the objects that are not
// classes, then the classes, and last the classes that have appeared since. Needs ourLock.
class ObjectNumbering : public HeapWalk {
 public:
  explicit ObjectNumbering(JNIEnv* env);

  void numberHeap(Progress& progress);

  // Describes every class object, also of the classes that the JVM does not list as loaded.
  void collectClasses(ClassInfoMap& classes);

  int count() const { return myLastIndex; }

  // The indexes of the virtual threads whose constructor has not yet set their continuation. HotSpot's walks from the
  // roots read it unchecked when they visit a virtual thread (JDK 21 and later), and crash, so the dump must not visit
  // these. Empty where the class of virtual threads is not initialized. Call after numberHeap.
  RSet<int> findHalfBuiltVirtualThreads();

 private:
  jvmtiIterationControl updateObjectsPureTags(jlong classTag, jlong size, jlong* tag);
  jvmtiIterationControl updateClassesPureTags(jlong classTag, jlong size, jlong* tag);

  void collectLoadedClasses(ClassInfoMap& classes);
  GlobalRef<jclass> findInitializedClass(const char* signature);
  void collectOtherClassObjects(ClassInfoMap& classes);
  jlong number(jobject object);
  void ensureNumbered(jobject object);

  JNIEnv* const myEnv;
  // Those JVMs do not report java.lang.Class as the class of class objects.
  const bool myIsOldIbm;
  jlong myJavaLangClassTag = -1;
  int myLastIndex = 0;
};
