#pragma once

#include <jvmti.h>

#include "options/Triggers.h"

// The agent's way from loaded to running to finished. The JVM calls each callback once, on a thread of its own choice.

void JNICALL vmStart(jvmtiEnv* jvmti, JNIEnv* env);
void JNICALL vmInit(jvmtiEnv* jvmti, JNIEnv* env, jthread thread);
// Gives the Java half its exit steps, the last of which is a snapshot if one is due.
void JNICALL vmDeath(jvmtiEnv* jvmti, JNIEnv* env);

// The steps of the first two. An attach, which has missed those events, takes them itself in this order.
// They run without ourLock, and a Java exception in any of them is an internal error.

// Binds the natives of Callback.
void agentStart(JNIEnv* env);
// Initialises the Java half, starts the agent's threads and sets ourVMInitCalled. False if the Java half refuses.
bool agentInit(JNIEnv* env);
// Starts the recordings that the options name.
void onStartProfiling(JNIEnv* env);

// The triggers of the triggers file, then those of the options. agentInit hands the Java half the timers among them.
Triggers readTriggers();
// Whether agentInit has handed the Java half a timer, which writes snapshots with no recording running.
bool hasTimers();

// Whether the snapshot that VMDeath writes, as things stand, will hold the heap.
bool isHeapDumpDueOnExit();

// Whether agentInit has started a thread. Such a thread cannot be stopped, and keeps using ourJVMTI.
bool hasAgentThreads();

// After an attach that failed, binds natives of Callback that throw, so that no call reaches an environment that is
// given back. On the attaching thread.
void refuseNatives();
