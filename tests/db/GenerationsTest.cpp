#include "db/Generations.h"

#include <gmock/gmock.h>

#include "platform/JavaGlobals.h"
#include "support/ScopedDatabase.h"

namespace {

using testing::ElementsAre;

// A JVM whose heap walk misses its one class. An object is the address of its tag.
std::array<jlong, 3> ourObjectTags;
jlong ourClassTag;
jclass ourClasses[] = {reinterpret_cast<jclass>(&ourClassTag)};

jvmtiInterface_1_ fakeJvmti() {
  jvmtiInterface_1_ functions{};
  functions.IterateOverHeap = [](jvmtiEnv*, jvmtiHeapObjectFilter, jvmtiHeapObjectCallback visit, const void*) {
    for (jlong& tag : ourObjectTags) EXPECT_EQ(visit(0, 16, &tag, nullptr), JVMTI_ITERATION_CONTINUE);
    return JVMTI_ERROR_NONE;
  };
  functions.GetLoadedClasses = [](jvmtiEnv*, jint* count, jclass** classes) {
    *count = 1;
    *classes = ourClasses;
    return JVMTI_ERROR_NONE;
  };
  functions.GetTag = [](jvmtiEnv*, jobject object, jlong* tag) {
    *tag = *reinterpret_cast<jlong*>(object);
    return JVMTI_ERROR_NONE;
  };
  functions.SetTag = [](jvmtiEnv*, jobject object, jlong tag) {
    *reinterpret_cast<jlong*>(object) = tag;
    return JVMTI_ERROR_NONE;
  };
  functions.Deallocate = [](jvmtiEnv*, unsigned char*) { return JVMTI_ERROR_NONE; };
  return functions;
}

JNINativeInterface_ fakeJni() {
  JNINativeInterface_ functions{};
  functions.PushLocalFrame = functions.EnsureLocalCapacity = [](JNIEnv*, jint) { return jint{JNI_OK}; };
  functions.PopLocalFrame = [](JNIEnv*, jobject) { return jobject(); };
  return functions;
}

TEST(GenerationsTest, FillsOnlyEmptyHighHalvesAndVisitsTheClassesOfAnIbmJvm) {
  const jvmtiInterface_1_ jvmtiFunctions = fakeJvmti();
  const JNINativeInterface_ jniFunctions = fakeJni();
  jvmtiEnv jvmti{&jvmtiFunctions};
  JNIEnv env{&jniFunctions};
  ourJVMTI = &jvmti;
  ScopedDatabase db;
  const LockHolder lock(&ourLock);

  ourObjectTags = {0, 0x8000'0005, 0x7'0000'0006};
  ourClassTag = 9;
  Generations::advanceGeneration(lock, &env, "first");
  EXPECT_THAT(ourObjectTags, ElementsAre(0x1'0000'0000, 0x1'8000'0005, 0x7'0000'0006));
  EXPECT_EQ(ourClassTag, 9);

  ourObjectTags[0] = 0;
  ourIsIBM = true;
  Generations::advanceGeneration(lock, &env, "second");
  EXPECT_THAT(ourObjectTags, ElementsAre(0x2'0000'0000, 0x1'8000'0005, 0x7'0000'0006));
  EXPECT_EQ(ourClassTag, 0x2'0000'0009);
  EXPECT_EQ(Generations::getCurrentGenerationID(), 2);
  const TableImage& image = db.image();
  EXPECT_EQ(image.text(image.generations.at(2).descriptionId), "second");

  ourIsIBM = false;
  ourJVMTI = nullptr;
}

}  // namespace
