#pragma once

#include <jni.h>

// The natives of com.quorvex.Natives, the analysis side's class, which is a process of its own that loads the library
// and finds these by their names. A profiled JVM has the class on its boot class path too, where the agent binds them
// itself (agent/NativeMethods.h), so that code under a security manager reaches them only with the agent's permission:
// a storage's handle is its address, and the dominators' pass writes files.

extern "C" {

JNIEXPORT void JNICALL Java_com_quorvex_Natives_calculateDepthToGcRoot(JNIEnv* env, jclass, jlong storage,
                                                                       jintArray rootArray);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_computeDominatorsImpl(JNIEnv* env, jclass, jstring inputPath,
                                                                      jstring outputPath, jstring existingPath,
                                                                      jobject runnable, jlong storage, jintArray roots,
                                                                      jintArray included);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_createMutex(JNIEnv*, jclass);
JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_createStorage(JNIEnv* env, jclass, jint objectCount);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_createWinRegKey(JNIEnv*, jclass, jstring);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_dc(JNIEnv* env, jclass, jstring inputPath, jstring outputPath,
                                                   jstring algorithm, jstring tmpDir);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_deleteStorage(JNIEnv* env, jclass, jlong storage);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_deleteWinRegValue(JNIEnv*, jclass, jstring, jstring);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_f(JNIEnv* env, jclass, jlong storage, jintArray startArray,
                                                  jintArray visitedArray);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_f0m(JNIEnv* env, jclass, jlong storage, jintArray objectBitArray,
                                                    jintArray startArray, jintArray resultArray);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_f0o(JNIEnv* env, jclass, jlong storage, jintArray objectArray,
                                                    jint fromIndex, jint toIndex, jintArray startArray,
                                                    jintArray resultArray);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_fStrong(JNIEnv* env, jclass, jlong storage, jintArray fromArray,
                                                        jintArray visitedArray, jintArray pairArray, jint skipObject,
                                                        jint skipSlot);
JNIEXPORT jintArray JNICALL Java_com_quorvex_Natives_fillMarked(JNIEnv* env, jclass, jint mask);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getAllocatorFrameImpl(JNIEnv* env, jclass, jlong storage, jint object);
JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getAllocatorTimestampMs(JNIEnv* env, jclass, jlong storage,
                                                                         jint object);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getAllocatorTrnImpl(JNIEnv* env, jclass, jlong storage, jint object);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getArrayLengthImpl(JNIEnv* env, jclass, jlong storage, jint object);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getCRC32(JNIEnv* env, jclass, jlong storage, jint object);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getCommandLineByPid(JNIEnv* env, jclass, jint pid);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getDefaultTaDir(JNIEnv* env, jclass);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getDepthToGcRootImpl(JNIEnv* env, jclass, jlong storage, jint object);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getDominatorImpl(JNIEnv* env, jclass, jlong storage, jint object);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getFreePort(JNIEnv* env, jclass, jint from, jint to);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getGenerationImpl(JNIEnv* env, jclass, jlong storage, jint object);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getHostName(JNIEnv* env, jclass);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getLogFilePath(JNIEnv* env, jclass);
JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getOIDImpl(JNIEnv* env, jclass, jlong storage, jint object);
JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getOtherProcessCpuTimeNs(JNIEnv* env, jclass, jint pid);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getPid(JNIEnv*, jclass);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getPlatform(JNIEnv* env, jclass);
JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getPrimitiveDataPositionImpl(JNIEnv* env, jclass, jlong storage,
                                                                              jint object);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getProcessID(JNIEnv*, jclass);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getProcessOwner(JNIEnv* env, jclass, jint pid);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getProcessPathByPid(JNIEnv* env, jclass, jint pid);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getProcessType(JNIEnv* env, jclass, jint pid);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getRefCountImpl(JNIEnv* env, jclass, jlong handle, jint object);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getRefImpl(JNIEnv* env, jclass, jlong handle, jint object, jint index);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getSessionNameByCommandLine(JNIEnv* env, jclass, jint pid);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getSessionNameFromMarker(JNIEnv* env, jclass, jint pid);
JNIEXPORT jintArray JNICALL Java_com_quorvex_Natives_getSpecialJavaPids(JNIEnv* env, jclass);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getStorageStatisticsImpl(JNIEnv* env, jclass, jlong storage);
JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getSystemPhysicalMemorySize(JNIEnv*, jclass);
JNIEXPORT jlong JNICALL Java_com_quorvex_Natives_getTimeNsForTracing(JNIEnv*, jclass);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_getWinRegIntValue(JNIEnv*, jclass, jstring, jstring);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_getWinRegStringValue(JNIEnv*, jclass, jstring, jstring);
JNIEXPORT jboolean JNICALL Java_com_quorvex_Natives_is64BitMachine(JNIEnv* env, jclass);
JNIEXPORT jboolean JNICALL Java_com_quorvex_Natives_isAdministrator(JNIEnv*, jclass);
JNIEXPORT jboolean JNICALL Java_com_quorvex_Natives_isLivePid(JNIEnv* env, jclass, jint pid);
JNIEXPORT jboolean JNICALL Java_com_quorvex_Natives_matches(JNIEnv* env, jclass, jstring pattern, jstring text);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_messageToLogFile(JNIEnv* env, jclass, jstring text);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_readLongArrayFromFile(JNIEnv* env, jclass, jstring javaPath,
                                                                      jlongArray valueArray);
JNIEXPORT jbyteArray JNICALL Java_com_quorvex_Natives_retransformClass(JNIEnv* env, jclass, jstring className,
                                                                       jbyteArray classBytes);
JNIEXPORT jint JNICALL Java_com_quorvex_Natives_runAsAdministratorImpl(JNIEnv*, jclass);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setAllocatorImpl(JNIEnv* env, jclass, jlong handle, jint object,
                                                                 jint frame, jint trn, jlong timestampMs);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setArrayLengths(JNIEnv* env, jclass, jlong storage, jintArray objects,
                                                                jintArray lengths, jint count);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setCRC32(JNIEnv* env, jclass, jlong storage, jintArray objects,
                                                         jintArray crc32s, jint count);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setGenerations(JNIEnv* env, jclass, jlong storage, jintArray objects,
                                                               jintArray generations, jint count);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setNewRefCount(JNIEnv* env, jclass, jlong storage, jint object,
                                                               jint count);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setOIDs(JNIEnv* env, jclass, jlong storage, jintArray objects,
                                                        jlongArray ids, jint count);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setPrimitiveDataPositions(JNIEnv* env, jclass, jlong storage,
                                                                          jintArray objects, jlongArray positions,
                                                                          jint count);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setRefImpl(JNIEnv* env, jclass, jlong storage, jint object, jint target,
                                                           jint index);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setRefs(JNIEnv* env, jclass, jlong handle, jintArray fromArray,
                                                        jintArray toArray, jintArray indexArray, jint count);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setWinRegIntValue(JNIEnv*, jclass, jstring, jstring, jint);
JNIEXPORT void JNICALL Java_com_quorvex_Natives_setWinRegStringValue(JNIEnv*, jclass, jstring, jstring, jstring);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_validateMethodPattern(JNIEnv* env, jclass, jstring pattern);
JNIEXPORT jstring JNICALL Java_com_quorvex_Natives_validateStartupOptions(JNIEnv* env, jclass, jstring text);

}  // extern "C"

// Each native once: name and JNI signature.
#define ANALYSIS_NATIVES(X)                                                                                    \
  X(calculateDepthToGcRoot, "(J[I)V")                                                                          \
  X(computeDominatorsImpl, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/Object;J[I[I)V") \
  X(createMutex, "()V")                                                                                        \
  X(createStorage, "(I)J")                                                                                     \
  X(createWinRegKey, "(Ljava/lang/String;)I")                                                                  \
  X(dc, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I")                         \
  X(deleteStorage, "(J)V")                                                                                     \
  X(deleteWinRegValue, "(Ljava/lang/String;Ljava/lang/String;)V")                                              \
  X(f, "(J[I[I)V")                                                                                             \
  X(f0m, "(J[I[I[I)V")                                                                                         \
  X(f0o, "(J[III[I[I)V")                                                                                       \
  X(fStrong, "(J[I[I[III)V")                                                                                   \
  X(fillMarked, "(I)[I")                                                                                       \
  X(getAllocatorFrameImpl, "(JI)I")                                                                            \
  X(getAllocatorTimestampMs, "(JI)J")                                                                          \
  X(getAllocatorTrnImpl, "(JI)I")                                                                              \
  X(getArrayLengthImpl, "(JI)I")                                                                               \
  X(getCRC32, "(JI)I")                                                                                         \
  X(getCommandLineByPid, "(I)Ljava/lang/String;")                                                              \
  X(getDefaultTaDir, "()Ljava/lang/String;")                                                                   \
  X(getDepthToGcRootImpl, "(JI)I")                                                                             \
  X(getDominatorImpl, "(JI)I")                                                                                 \
  X(getFreePort, "(II)I")                                                                                      \
  X(getGenerationImpl, "(JI)I")                                                                                \
  X(getHostName, "()Ljava/lang/String;")                                                                       \
  X(getLogFilePath, "()Ljava/lang/String;")                                                                    \
  X(getOIDImpl, "(JI)J")                                                                                       \
  X(getOtherProcessCpuTimeNs, "(I)J")                                                                          \
  X(getPid, "()I")                                                                                             \
  X(getPlatform, "()Ljava/lang/String;")                                                                       \
  X(getPrimitiveDataPositionImpl, "(JI)J")                                                                     \
  X(getProcessID, "()I")                                                                                       \
  X(getProcessOwner, "(I)Ljava/lang/String;")                                                                  \
  X(getProcessPathByPid, "(I)Ljava/lang/String;")                                                              \
  X(getProcessType, "(I)I")                                                                                    \
  X(getRefCountImpl, "(JI)I")                                                                                  \
  X(getRefImpl, "(JII)I")                                                                                      \
  X(getSessionNameByCommandLine, "(I)Ljava/lang/String;")                                                      \
  X(getSessionNameFromMarker, "(I)Ljava/lang/String;")                                                         \
  X(getSpecialJavaPids, "()[I")                                                                                \
  X(getStorageStatisticsImpl, "(J)Ljava/lang/String;")                                                         \
  X(getSystemPhysicalMemorySize, "()J")                                                                        \
  X(getTimeNsForTracing, "()J")                                                                                \
  X(getWinRegIntValue, "(Ljava/lang/String;Ljava/lang/String;)I")                                              \
  X(getWinRegStringValue, "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")                          \
  X(is64BitMachine, "()Z")                                                                                     \
  X(isAdministrator, "()Z")                                                                                    \
  X(isLivePid, "(I)Z")                                                                                         \
  X(matches, "(Ljava/lang/String;Ljava/lang/String;)Z")                                                        \
  X(messageToLogFile, "(Ljava/lang/String;)V")                                                                 \
  X(readLongArrayFromFile, "(Ljava/lang/String;[J)V")                                                          \
  X(retransformClass, "(Ljava/lang/String;[B)[B")                                                              \
  X(runAsAdministratorImpl, "()I")                                                                             \
  X(setAllocatorImpl, "(JIIIJ)V")                                                                              \
  X(setArrayLengths, "(J[I[II)V")                                                                              \
  X(setCRC32, "(J[I[II)V")                                                                                     \
  X(setGenerations, "(J[I[II)V")                                                                               \
  X(setNewRefCount, "(JII)V")                                                                                  \
  X(setOIDs, "(J[I[JI)V")                                                                                      \
  X(setPrimitiveDataPositions, "(J[I[JI)V")                                                                    \
  X(setRefImpl, "(JIII)V")                                                                                     \
  X(setRefs, "(J[I[I[II)V")                                                                                    \
  X(setWinRegIntValue, "(Ljava/lang/String;Ljava/lang/String;I)V")                                             \
  X(setWinRegStringValue, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V")                         \
  X(validateMethodPattern, "(Ljava/lang/String;)Ljava/lang/String;")                                           \
  X(validateStartupOptions, "(Ljava/lang/String;)Ljava/lang/String;")
