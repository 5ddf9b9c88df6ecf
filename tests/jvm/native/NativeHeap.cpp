// The bytes of the C heap that are in use, by the JVM and the agent together.

#include <jni.h>
#include <malloc.h>

extern "C" JNIEXPORT jlong JNICALL Java_stress_Turnover_allocatedBytes(JNIEnv*, jclass) {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<jlong>(heap.uordblks) + static_cast<jlong>(heap.hblkhd);
}
