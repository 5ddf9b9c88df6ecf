#pragma once

#include <jvmti.h>

#include <cstdint>

#include "db/Records.h"
#include "foundation/RLock.h"

class ThreadInfo;

// The body of the agent thread "ZFXAgent-CPUSampler". It samples all threads while CPU sampling or allocation recording
// with sampled stacks is on, idles otherwise, and never returns.
void JNICALL sampler_thread_entry(jvmtiEnv* jvmti, JNIEnv* env, void* unused);

// What the sampler thread does after each of its sleeps, at least every tenth of a second, holding no lock, where it
// may run Java; set by agent/ before the thread starts. It must not wait for a lock, nor run any code of the program's,
// or the samples stop with it.
inline void (*ourSamplerChore)(JNIEnv* env) = nullptr;

// Charges the frame and its callers with the CPU time that the thread has used since its last sample. From a wall-time
// method upwards the charge is at least the period. Needs ourLock.
void doThreadSample(ThreadInfo* thread, int frame, int64_t periodNs);

// Adds the state of every live thread but the agent's service threads to a telemetry point; none if the JVM is exiting.
void sampleThreadStatesJVMTI(const LockHolder&, JNIEnv* env, TelemetryRecord* record);

// Fills in all of the entry but the JVMTI state, and keeps track of how long the thread has been stuck. Needs ourLock.
void doThreadStateSample(ThreadInfo* thread, int frame, _ThreadState* entry);
