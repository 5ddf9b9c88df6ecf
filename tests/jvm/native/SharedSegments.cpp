// Lets a test program read and damage System V shared memory, as any user of the machine can.

#include <jni.h>
#include <sys/shm.h>

extern "C" {

JNIEXPORT jobject JNICALL Java_discovery_RawTable_attach(JNIEnv* env, jclass, jint key, jint size) {
  return env->NewDirectByteBuffer(shmat(shmget(key, size, IPC_CREAT | 0666), nullptr, 0), size);
}

JNIEXPORT void JNICALL Java_discovery_RawTable_remove(JNIEnv*, jclass, jint key) {
  shmctl(shmget(key, 0, 0), IPC_RMID, nullptr);
}

}  // extern "C"
