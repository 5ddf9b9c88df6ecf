#include <jni.h>

// The Windows-registry natives of com.quorvex.Natives. Linux has no registry: they find nothing and change nothing.

extern "C" {

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getWinRegStringValue(JNIEnv*, jclass, jstring, jstring) {
  return nullptr;
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getWinRegIntValue(JNIEnv*, jclass, jstring, jstring) {
  return 0;
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_createWinRegKey(JNIEnv*, jclass, jstring) {
  return 0;
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_deleteWinRegValue(JNIEnv*, jclass, jstring, jstring) {}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setWinRegStringValue(JNIEnv*, jclass, jstring, jstring, jstring) {}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_setWinRegIntValue(JNIEnv*, jclass, jstring, jstring, jint) {}

}  // extern "C"
