#pragma once

#include <jvmti.h>

#include <cstdint>

// The JVMTI callbacks that decide from the agent's state whether an event matters, and hand it to its recorder.
// Each runs on the thread of its event, inside a guard. The thread events take ourLock; the others take no lock.

// A thread's record lives in its JVMTI thread-local storage from the first of these to the second.
void JNICALL threadStart(jvmtiEnv* jvmti, JNIEnv* env, jthread thread);
void JNICALL threadEnd(jvmtiEnv* jvmti, JNIEnv* env, jthread thread);

// The work of threadStart, unguarded. An attach calls it for every running thread, with both kernel ids 0.
void threadStartImpl(JNIEnv* env, jthread thread, int64_t nativeID, int64_t rowNativeID);

void JNICALL exception_handler(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jmethodID method, jlocation location,
                               jobject exception, jmethodID catchMethod, jlocation catchLocation);
void JNICALL exception_catch(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jmethodID method, jlocation location,
                             jobject exception);

void JNICALL class_load_handler(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jclass type);
void JNICALL class_prepare_handler(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jclass type);

// ObjectFree of the class-loading probe's environment, and of the object maps'. No JNI may be used in these.
void JNICALL object_free_handler(jvmtiEnv* jvmti, jlong tag);
void JNICALL object_free_handler_JVMTI8(jvmtiEnv* jvmti, jlong tag);
void JNICALL object_free_handler_JVMTI9(jvmtiEnv* jvmti, jlong tag);

// The body of the agent thread "ZFXAgent-OOMESnapshotDetector".
void JNICALL detector_thread_entry(jvmtiEnv* jvmti, JNIEnv* env, void* unused);
