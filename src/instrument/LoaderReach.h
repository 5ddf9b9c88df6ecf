#pragma once

#include <jni.h>
#include <jvmti.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// Which of the classes that woven code calls (the agent's Callback, a probe's class) the classes of one loader can
// reach. The JVM resolves such a call through the loadClass of the class's defining loader, and a loader that
// delegates only java.* to its parent, as OSGi bundle loaders do by default, answers with NoClassDefFoundError from
// inside the woven method.
//
// The answer is the loader's own, through Class.forName(name, false, loader): the JVM's own resolution, which also
// notes the loader as one that has loaded the name, so the woven code does not ask it again. That is the program's
// Java code, so it never runs inside an event of the JVM that holds a lock for it: while the JVM defines a class it
// could need the very class being defined (a probe class that extends it), or the lock of a loader that another
// loading thread holds while it waits for this one's; while the JVM reports a class prepared, it holds the class's
// initialization lock.
//
// So a class that its loader defines before it has answered is defined without the calls that wait for the answer,
// and keeps its shape: no member, no initializer, nothing that serialization or reflection could see. The question
// goes to the thread "ZFXAgent-LoaderQuestions", which holds no lock of the JVM or the program while it asks, and
// which retransforms the class once the JVM has linked it and the loader has said yes: only the calls made before
// are missed. A retransformation meets a class that exists already, so its hook asks the loader itself, outside
// ourLock, where it may. A registration asks the system loader at once, since the program's own classes come from it.
// Only a loader that is registered as parallel-capable, with its parents, is asked: the asking thread is one more
// thread that loads through it, and a loader that is not could wait there for a lock of the program's (unaskable()).
//
// Answers are kept for each loader while it lives, found through a tag on it; a class that a loader cannot reach is
// written to the log once for that loader. The boot loader is not asked, nor any loader while the JVM cannot run Java.
//
// One for each run of the class-file-load hook:
//
//     LoaderReach reach(jni, loader, classBeingRedefined);
//     { LockHolder lock(&ourLock); ... reach.reaches(name) ... }    // a question without an answer is a no, for now
//     if (reach.mayAsk()) { reach.ask(className); ... and run once more ... }
//     { LockHolder lock(&ourLock); reach.finish(className, elapsedNs, isChanged) }
class LoaderReach {
 public:
  // Any thread, with or without ourLock. `classBeingRedefined` is null in a definition.
  LoaderReach(JNIEnv* jni, jobject loader, jclass classBeingRedefined);
  ~LoaderReach();
  LoaderReach(const LoaderReach&) = delete;
  LoaderReach& operator=(const LoaderReach&) = delete;

  // Needs ourLock. Whether the loader's classes may call the class (internal name). A question that has no answer yet
  // counts as no, and is kept.
  bool reaches(const RString& className) const;

  // Whether there are questions that this run of the hook may ask itself: only in a retransformation, and only if
  // this thread does not hold ourLock, for the loader could then wait for a thread that waits for ourLock. Or
  // whether there are classes of loaders to look at, which needs the JVM's lock of class lists: also in a definition,
  // but never under ourLock.
  bool mayAsk() const { return (myMayAsk && !myQuestions.isEmpty()) || !myLookups.isEmpty(); }

  // Without ourLock: looks at the classes, asks the questions, and remembers the answers. `definedClass` (dotted) names
  // the loader in the log. Afterwards there is no question, and none will be kept.
  void ask(const RString& definedClass);

  // Needs ourLock, once the class (internal name) has been transformed. Whether its line in the log waits: a class
  // with questions left is handed, with what its line will say, to the thread that asks them.
  bool finish(const RString& className, int64_t elapsedNs, bool isChanged) const;

  // Without ourLock, after finish(): wakes the thread that asks, if there is work for it.
  static void wakeQuestions();

  // The ClassPrepare event, without ourLock: a class that waits for its loader's answer can be retransformed now.
  static void onClassPrepare(JNIEnv* jni, jclass type);

  // Without ourLock, on a thread that may run the program's Java code: asks the system loader for every class that
  // woven code may call now, so that the classes of the program's class path are woven from their definition.
  static void askSystemLoader(JNIEnv* jni);

  // At VM initialization or an attach, on a thread that may run Java: makes the threads that ask the loaders, the
  // first of which starts once there is a question for it. `makeThread` makes a new java.lang.Thread of that name.
  static void prepareQuestions(JNIEnv* jni, const std::function<jthread(const char*)>& makeThread);

  // The internal name of the class that traced and allocation code calls.
  static constexpr const char* CALLBACK_CLASS = "com/quorvex/runtime/Callback";

 private:
  const bool myReachesAll;
  bool myMayAsk;
  // Whether the classes that loaders on the way to a parent that has said yes already have may be looked at, outside
  // ourLock; and those to look at, for each name.
  bool myMayLookAtClasses;
  mutable RVector<std::pair<RString, RVector<jobject>>> myLookups;
  mutable RVectorSafe<RString> myQuestions;
  // Those that the loader may not be asked, for the log.
  mutable RVectorSafe<RString> myUnasked;
  JNIEnv* const myJni;
  const jobject myLoader;
  const jclass myClassBeingRedefined;
};
