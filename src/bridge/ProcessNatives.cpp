#include <jni.h>

#include "foundation/Version.h"
#include "platform/Clocks.h"
#include "platform/FileUtils.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessType.h"
#include "platform/SessionName.h"

// The natives of com.quorvex.Natives that describe the machine and its processes. They need no agent.

namespace {

RVectorSafe<RString> commandLineOf(int pid) {
  RVectorSafe<RString> parameters;
  getCommandLineParameters(&parameters, pid);
  return parameters;
}

RString joinLines(const RVectorSafe<RString>& lines) {
  RString text;
  const char* separator = "";
  for (const RString& line : lines) text.appendAll(std::exchange(separator, "\n"), line);
  return text;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getPid(JNIEnv*, jclass) {
  return r_getpid();
}

JNIEXPORT jboolean JNICALL Java_com_quorvex_Natives_isLivePid(JNIEnv* env, jclass, jint pid) {
  return guarded(env, [&] { return FileDescriptor(openFileForRead(concat("/proc/", pid))).isOpen(); });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getCommandLineByPid(JNIEnv* env, jclass, jint pid) {
  return guarded(env, [&] { return newStringUTF(env, joinLines(commandLineOf(pid))); });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getSessionNameByCommandLine(JNIEnv* env, jclass, jint pid) {
  return guarded(env, [&] {
    const RVectorSafe<RString> parameters = commandLineOf(pid);
    return newStringUTF(env, getSessionNameOfProcess(&parameters, false, pid));
  });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getProcessPathByPid(JNIEnv* env, jclass, jint pid) {
  return guarded(env, [&] { return newStringUTF(env, getProcessPath(pid)); });
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getProcessType(JNIEnv* env, jclass, jint pid) {
  return guarded(env, [&] { return static_cast<jint>(getProcessType(pid)); });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getProcessOwner(JNIEnv* env, jclass, jint pid) {
  return guarded(env, [&] {
    const RString owner = getProcessOwnerUnix(pid);
    return owner.isEmpty() ? nullptr : newStringUTF(env, owner);
  });
}

JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getOtherProcessCpuTimeNs(JNIEnv* env, jclass, jint pid) {
  return guarded(env, [&] { return getOtherProcessCpuTimeNs(pid); });
}

JNIEXPORT jboolean JNICALL Java_com_quorvex_Natives_is64BitMachine(JNIEnv* env, jclass) {
  return guarded(env, is64BitMachine);
}

JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getSystemPhysicalMemorySize(JNIEnv*, jclass) {
  return getSystemPhysicalMemorySize();
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getHostName(JNIEnv* env, jclass) {
  return guarded(env, [&] { return newStringUTF(env, getHostName()); });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getPlatform(JNIEnv* env, jclass) {
  return guarded(env, [&] { return newStringUTF(env, PLATFORM_NAME); });
}

JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getDefaultTaDir(JNIEnv* env, jclass) {
  return guarded(env, [&] { return newStringUTF(env, "/tmp/"); });
}

JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getTimeNsForTracing(JNIEnv*, jclass) {
  return getTimeNsForTracing();
}

// These have a meaning only on other platforms.

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getProcessID(JNIEnv*, jclass) {
  return 0;
}

JNIEXPORT jintArray JNICALL Java_com_quorvex_Natives_getSpecialJavaPids(JNIEnv* env, jclass) {
  return env->NewIntArray(0);
}

JNIEXPORT void JNICALL Java_com_quorvex_Natives_createMutex(JNIEnv*, jclass) {}

JNIEXPORT jboolean JNICALL Java_com_quorvex_Natives_isAdministrator(JNIEnv*, jclass) {
  return JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_runAsAdministratorImpl(JNIEnv*, jclass) {
  return 0;
}

}  // extern "C"
