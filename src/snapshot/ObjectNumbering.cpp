#include "snapshot/ObjectNumbering.h"

#include <string_view>

#include "options/Options.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiReferences.h"
#include "platform/MarkedTags.h"
#include "platform/Progress.h"
#include "snapshot/ObjectTags.h"

namespace {

// The tags of ourJVMTI3. Virtual threads have theirs only while the dump looks at them.
constexpr jlong JAVA_LANG_CLASS = withMark(1, TagMark::Unwatched);
constexpr jlong OTHER_CLASS = withMark(2, TagMark::Unwatched);
constexpr jlong VIRTUAL_THREAD = withMark(3, TagMark::Unwatched);

jvmtiIterationControl JNICALL tagVirtualThread(jlong, jlong, jlong* tag, void*) {
  *tag = VIRTUAL_THREAD;
  return JVMTI_ITERATION_CONTINUE;
}

jvmtiIterationControl JNICALL tagAllClassesWithSameTag(jlong classTag, jlong, jlong* tag, void*) {
  if (classTag == JAVA_LANG_CLASS && *tag != JAVA_LANG_CLASS) *tag = OTHER_CLASS;
  return JVMTI_ITERATION_CONTINUE;
}

LocalRef<jclass> findJavaLangClass(JNIEnv* env) {
  return {env, findClass(env, "java/lang/Class")};
}

}  // namespace

ObjectNumbering::ObjectNumbering(JNIEnv* env) : myEnv(env), myIsOldIbm(ourOptions.isInternalOption("_old_ibm")) {}

// Classes come last, so that the class tags which the first walk is told stay the same throughout. That walk also
// gives the new generation to the objects that have none, and the second visits the class objects only.
void ObjectNumbering::numberHeap(Progress& progress) {
  const LocalRef<jclass> javaLangClass = findJavaLangClass(myEnv);
  if (!myIsOldIbm) myJavaLangClassTag = number(javaLangClass.get());
  progress.updateProgress(16);
  check(iterateOverHeapEither(ourJVMTI, callback<&ObjectNumbering::updateObjectsPureTags>, this));
  progress.updateProgress(17);
  if (!myIsOldIbm) {
    check(iterateOverInstancesEither(ourJVMTI, javaLangClass.get(), callback<&ObjectNumbering::updateClassesPureTags>,
                                     this));
  }
  progress.updateProgress(18);
}

jvmtiIterationControl ObjectNumbering::updateObjectsPureTags(jlong classTag, jlong, jlong* tag) {
  if (classTag != myJavaLangClassTag) *tag = updateTag(*tag, &myLastIndex);
  return JVMTI_ITERATION_CONTINUE;
}

jvmtiIterationControl ObjectNumbering::updateClassesPureTags(jlong classTag, jlong, jlong* tag) {
  if (classTag == myJavaLangClassTag && *tag != myJavaLangClassTag) *tag = updateTag(*tag, &myLastIndex);
  return JVMTI_ITERATION_CONTINUE;
}

jlong ObjectNumbering::number(jobject object) {
  const jlong tag = updateTag(get_tag_impl(object), &myLastIndex);
  CHECK_JVMTI(ourJVMTI->SetTag(object, tag));
  R_ASSERT(get_tag_impl(object) == tag);
  return tag;
}

void ObjectNumbering::ensureNumbered(jobject object) {
  if (getObjectIndex(get_tag_impl(object)) == 0) number(object);
}

GlobalRef<jclass> ObjectNumbering::findInitializedClass(const char* signature) {
  const LoadedClasses loaded(myEnv);
  for (jclass klass : loaded) {
    JvmtiMemory<char> name;
    jint status = 0;
    if (ourJVMTI->GetClassSignature(klass, name.out(), nullptr) != JVMTI_ERROR_NONE ||
        std::string_view(name.get()) != signature) {
      continue;
    }
    // Asking for a field would initialize the class, which is the program's to do.
    if (ourJVMTI->GetClassStatus(klass, &status) != JVMTI_ERROR_NONE ||
        (status & JVMTI_CLASS_STATUS_INITIALIZED) == 0) {
      return {};
    }
    return {myEnv, klass};
  }
  return {};
}

RSet<int> ObjectNumbering::findHalfBuiltVirtualThreads() {
  RSet<int> indexes;
  const GlobalRef<jclass> type = findInitializedClass("Ljava/lang/VirtualThread;");
  if (!type || ourJVMTI3 == nullptr) return indexes;
  const jfieldID continuation = myEnv->GetFieldID(type.get(), "cont", "Ljdk/internal/vm/Continuation;");
  if (continuation == nullptr) {
    myEnv->ExceptionClear();
    Logger::message("warning: virtual threads have no field \"cont\"; a dump may meet one that is half built");
    return indexes;
  }

  {
    const HeapWalkScope walking;
    check(ourJVMTI3->IterateOverInstancesOfClass(type.get(), JVMTI_HEAP_OBJECT_EITHER, tagVirtualThread, nullptr));
  }
  JvmtiReferences<jobject> threads(myEnv);
  check(threads.fill([](jint* count, jobject** out) {
    return ourJVMTI3->GetObjectsWithTags(1, &VIRTUAL_THREAD, count, out, nullptr);
  }));
  for (jobject thread : threads) {
    const LocalRef value(myEnv, myEnv->GetObjectField(thread, continuation));
    if (const int index = getObjectIndex(get_tag_impl(thread)); !value && index != 0) indexes.add(index);
    CHECK_JVMTI(ourJVMTI3->SetTag(thread, 0));
  }
  if (indexes.size() > 0) Logger::messageWithStats(concat("WSN: half-built virtual threads: ", indexes.size()));
  return indexes;
}

// Either list is numbered before it is described, since a description holds the tags of other classes.
void ObjectNumbering::collectClasses(ClassInfoMap& classes) {
  Logger::messageWithStats("WSN: classes...");
  collectLoadedClasses(classes);
  collectOtherClassObjects(classes);
}

void ObjectNumbering::collectLoadedClasses(ClassInfoMap& classes) {
  const LoadedClasses loaded(myEnv);
  for (jclass klass : loaded) {
    if (myIsOldIbm) {
      number(klass);
    } else {
      ensureNumbered(klass);
    }
  }
  for (jclass klass : loaded) classes.put(get_tag_impl(klass), std::make_unique<_ClassInfo>(myEnv, klass));
  Logger::messageWithStats(concat("WSN: loaded classes: ", loaded.size()));
}

// The primitive types, classes that are about to be unloaded, and with class data sharing classes that were never
// loaded. If the JVM refuses a call here, the dump merely lacks them.
void ObjectNumbering::collectOtherClassObjects(ClassInfoMap& classes) {
  JvmtiReferences<jobject> objects(myEnv);
  if (ourJVMTI3 != nullptr) {
    const LocalRef<jclass> javaLangClass = findJavaLangClass(myEnv);
    ourJVMTI3->SetTag(javaLangClass.get(), JAVA_LANG_CLASS);
    iterateOverInstancesEither(ourJVMTI3, javaLangClass.get(), tagAllClassesWithSameTag, nullptr);
    objects.fill(
        [](jint* count, jobject** out) { return ourJVMTI3->GetObjectsWithTags(1, &OTHER_CLASS, count, out, nullptr); });
  }
  Logger::messageWithStats(concat("WSN: tagged classes: ", objects.size()));

  const int loadedCount = classes.size();
  for (jobject object : objects) ensureNumbered(object);
  for (jobject object : objects) {
    const jlong tag = get_tag_impl(object);
    if (!classes.contains(tag)) classes.put(tag, std::make_unique<_ClassInfo>(myEnv, static_cast<jclass>(object)));
  }
  // The tags serve this dump only. Left on, they would give an object-free event for each class that is unloaded.
  for (jobject object : objects) ourJVMTI3->SetTag(object, 0);
  Logger::messageWithStats(concat("WSN: additional class infos: ", classes.size() - loadedCount));
}
