// The yardstick for a traced call: a native that only reads the monotonic clock.

#include <jni.h>

#include <ctime>

extern "C" JNIEXPORT jlong JNICALL Java_traced_CallCost_readClock(JNIEnv*, jclass) {
  timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_nsec;
}
