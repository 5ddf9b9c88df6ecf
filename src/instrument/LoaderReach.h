#pragma once

#include <jni.h>

#include <cstdint>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// Which of the classes that woven code calls (the agent's Callback, a probe's class) the classes of one loader can
// reach. The JVM resolves such a call through the loadClass of the class's defining loader, and a loader that
// delegates only java.* to its parent, as OSGi bundle loaders do by default, answers with NoClassDefFoundError from
// inside the woven method.
//
// The answer is the loader's own, through Class.forName(name, false, loader): the JVM's own resolution, which also
// notes the loader as one that has loaded the name, so the woven code does not ask it again. That is the program's
// Java code, so it never runs while the JVM defines a class: there it could need the very class being defined (a
// probe class that extends it), or the lock of a loader that another loading thread holds while it waits for this
// one's. A class defined before its loader has answered is woven as if the loader reached everything, and is settled
// when the JVM prepares it, before any of its code can run: the loader is asked then, and where an answer is a no
// the class is retransformed without the code that calls it. A class that is retransformed exists already, so its
// hook asks the loader itself, outside ourLock.
//
// Answers are kept for each loader while it lives, found through a tag on it; a class that a loader cannot reach is
// written to the log once for that loader. The boot loader is not asked, nor any loader while the JVM cannot run Java.
//
// One for each run of the class-file-load hook:
//
//     LoaderReach reach(jni, loader, classBeingRedefined != nullptr);
//     { LockHolder lock(&ourLock); ... reach.reaches(name) ... }    // in a retransformation, no answer is a no
//     if (reach.hasQuestions()) { reach.ask(className); ... and run once more ... }
class LoaderReach {
 public:
  // Any thread, with or without ourLock. In a retransformation nothing is asked if this thread holds ourLock
  // already, for the loader could then wait for a thread that waits for ourLock.
  LoaderReach(JNIEnv* jni, jobject loader, bool isRetransformation);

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
  // Needs ourLock. Keeps the class's line of the log (countProcessedClass) until it is settled.
  void awaitPreparation(const RString& className, int64_t elapsedNs, bool isChanged) const;

  // The ClassPrepare event, without ourLock: settles the class if it is provisional.
  static void onClassPrepare(JNIEnv* jni, jclass type);

  // The internal name of the class that traced and allocation code calls.
  static constexpr const char* CALLBACK_CLASS = "com/quorvex/runtime/Callback";

 private:
  static void settle(JNIEnv* jni, jclass type);

  const bool myReachesAll;
  const bool myIsRetransformation;
  bool myMayAsk;
  mutable RVectorSafe<RString> myQuestions;
  mutable RVectorSafe<RString> myProvisional;
  mutable bool myHasGuessed = false;
  JNIEnv* const myJni;
  const jobject myLoader;
};
