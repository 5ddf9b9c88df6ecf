#pragma once

#include <jni.h>

#include <cstdint>

#include "foundation/RString.h"
#include "foundation/RVector.h"
#include "platform/JvmtiReferences.h"

// Which of the classes that woven code calls (the agent's Callback, a probe's class) the classes of one loader can
// reach. The JVM resolves such a call through the loadClass of the class's defining loader, and a loader that
// delegates only java.* to its parent, as OSGi bundle loaders do by default, answers with NoClassDefFoundError from
// inside the woven method.
//
// The answer is the loader's own, through Class.forName(name, false, loader): the JVM's own resolution, which also
// notes the loader as one that has loaded the name, so the woven code does not ask it again. That is the program's
// Java code, so it never runs inside an event of the JVM: while the JVM defines a class it could need the very class
// being defined (a probe class that extends it), or the lock of a loader that another loading thread holds while it
// waits for this one's; and while the JVM reports a class prepared, it holds the class's initialization lock, which
// the loader may need. A class defined before its loader has answered is woven as if the loader reached everything,
// and its static initializer, left unwoven, begins with a guard (InitializationGuard) that settles the class before
// any other code of it can run: the loader is asked there, in the initializing thread, and where an answer is a no
// the class is retransformed without the code that calls it, so that the rest of the initializer and all that
// follows run as bare. Reflection chooses the version of a method before it initializes the class, so its
// accessors initialize the class first (ReflectiveInitialization). A class that is retransformed after it has been
// settled, or was never provisional, exists already, so its hook asks the loader itself, outside ourLock.
//
// A provisional class that gets an initializer of its own keeps one in every later version, for a redefinition may
// not remove a method.
//
// Answers are kept for each loader while it lives, found through a tag on it; a class that a loader cannot reach is
// written to the log once for that loader. The boot loader is not asked, nor any loader while the JVM cannot run Java.
//
// One for each run of the class-file-load hook:
//
//     LoaderReach reach(jni, loader, classBeingRedefined != nullptr);
//     { LockHolder lock(&ourLock); reach.setClass(className); ... reach.reaches(name) ... }
//     if (reach.hasQuestions()) { reach.ask(className); ... and run once more ... }    // only in a retransformation
class LoaderReach {
 public:
  // Any thread, with or without ourLock. In a retransformation nothing is asked if this thread holds ourLock
  // already, for the loader could then wait for a thread that waits for ourLock.
  LoaderReach(JNIEnv* jni, jobject loader, bool isRetransformation);

  // Needs ourLock. The internal name of the class that the hook transforms. A retransformation of a class that is
  // provisional and not yet settled goes on as a definition does.
  void setClass(const RString& className);

  // Needs ourLock. Whether the loader's classes may call the class (internal name). Where there is no answer yet, a
  // definition goes on as if there were a yes, and is provisional; a retransformation counts it as no, and keeps the
  // question for ask(), where that can be asked.
  bool reaches(const RString& className) const;

  bool hasQuestions() const { return !myQuestions.isEmpty(); }
  // Whether an answer was a no only because the loader could not be asked.
  bool hasGuessed() const { return myHasGuessed; }

  // Without ourLock: asks the questions, and remembers the answers. `definedClass` (dotted) names the loader in the
  // log. Afterwards there is no question, and none will be kept.
  void ask(const RString& definedClass);

  // Needs ourLock. Whether the class has been given code that its loader has not yet said it can reach.
  bool isProvisional() const { return !myProvisional.isEmpty(); }
  // Needs ourLock. Whether the class's woven code calls Callback where its loader may reach it, and so may the guard.
  bool mayCallDirectly() const;
  // Needs ourLock. Whether the class must keep a static initializer that an earlier version was given.
  bool hasCreatedInitializer() const;
  // Needs ourLock, after the transformation. For a class that has got the guard, remembers it until it is settled,
  // with its line of the log (countProcessedClass), and answers true; otherwise forgets that the class was provisional.
  bool awaitInitialization(int64_t elapsedNs, bool isChanged, bool isGuarded, bool hasCreatedInitializer) const;

  // From the guard in the initializer of a provisional class, without ourLock: settles the class.
  static void settleWovenClass(JNIEnv* jni, jclass type);

  // The internal name of the class that traced and allocation code calls.
  static constexpr const char* CALLBACK_CLASS = "com/quorvex/runtime/Callback";

 private:
  static void settle(JNIEnv* jni, jclass type);
  // Marks the loader's linked provisional classes, other than `settled`, that call what it has refused, as being
  // unwoven, and adds them, which `classes` holds, to `refused` and their names to `refusedNames`.
  static void findRefusedClasses(JNIEnv* jni, jobject loader, jclass settled, JvmtiReferences<jclass>& classes,
                                 RVector<jclass>& refused, RVector<RString>& refusedNames);

  const bool myReachesAll;
  const bool myIsRetransformation;
  RString myClassName;
  bool myStaysProvisional = false;
  bool myMayBeGuarded = true;
  bool myMayAsk;
  mutable RVectorSafe<RString> myQuestions;
  mutable RVectorSafe<RString> myProvisional;
  mutable bool myHasGuessed = false;
  JNIEnv* const myJni;
  const jobject myLoader;
};
