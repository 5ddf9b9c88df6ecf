#pragma once

// Native code runs no instrumented bytecode. This replaces the JNI functions that create objects, for the life of the
// process, by wrappers that report each object to zfxInitImpl. Failures are fatal.
//
// For the thread that starts the agent. A second call, as when an attach is retried, does nothing.
void redirectJNIFunctions();
