// Lets a test program read and damage System V shared memory, as any user of the machine can.

#include <jni.h>
#include <sys/shm.h>
#include <unistd.h>

extern "C" {

JNIEXPORT jobject JNICALL Java_discovery_RawTable_attach(JNIEnv* env, jclass, jint key, jint size, jint mode) {
  return env->NewDirectByteBuffer(shmat(shmget(key, size, IPC_CREAT | mode), nullptr, 0), size);
}

// The key of this user's own word for the base, as the agents make it.
JNIEXPORT jint JNICALL Java_discovery_RawTable_keyOfThisUser(JNIEnv*, jclass, jint base) {
  return static_cast<jint>(static_cast<unsigned>(base) + 16 * (static_cast<unsigned>(geteuid()) + 1));
}

JNIEXPORT void JNICALL Java_discovery_RawTable_remove(JNIEnv*, jclass, jint key) {
  shmctl(shmget(key, 0, 0), IPC_RMID, nullptr);
}

}  // extern "C"
