#pragma once

#include <jni.h>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// Which of the classes that woven code calls (the agent's Callback, a probe's class) the classes of one loader can
// reach. The JVM resolves such a call through the loadClass of the class's defining loader, and a loader that
// delegates only java.* to its parent, as OSGi bundle loaders do by default, answers with NoClassDefFoundError from
// inside the woven method.
//
// The answer is that loadClass, which is Java code. So it is asked only outside ourLock, and neither of the boot
// loader, which is left to be woven as ever, nor while the JVM cannot yet run Java. It is remembered for each loader,
// for as long as the loader lives, and a class that a loader cannot reach is written to the log once for that loader.
//
// One for each run of the class-file-load hook:
//
//     LoaderReach reach(jni, loader);
//     { LockHolder lock(&ourLock); ... reach.reaches(name) ... }    // a question without an answer is a no
//     if (reach.hasQuestions()) { reach.ask(className); ... and run once more ... }
class LoaderReach {
 public:
  // Any thread, with or without ourLock. Nothing is asked if this thread holds ourLock already, for the loader could
  // then wait for a thread that waits for ourLock.
  LoaderReach(JNIEnv* jni, jobject loader);

  // Needs ourLock. Whether the loader's classes may call the class (internal name). A question that has no answer yet
  // counts as no, and is kept for ask(), where that can be asked.
  bool reaches(const RString& className) const;

  bool hasQuestions() const { return !myQuestions.isEmpty(); }
  // Whether an answer was a no only because the loader could not be asked.
  bool hasGuessed() const { return myHasGuessed; }

  // Without ourLock: asks the questions, and remembers the answers. `definedClass` (dotted) names the loader in the
  // log. Afterwards there is no question, and none will be kept.
  void ask(const RString& definedClass);

  // The internal name of the class that traced and allocation code calls.
  static constexpr const char* CALLBACK_CLASS = "com/quorvex/runtime/Callback";

 private:
  const bool myReachesAll;
  bool myMayAsk;
  mutable RVectorSafe<RString> myQuestions;
  mutable bool myHasGuessed = false;
  JNIEnv* const myJni;
  const jobject myLoader;
};
