#pragma once

#include <jvmti.h>

// The JVMTI environments of platform/JavaGlobals.h and the events that they report. Only for the thread that loads the
// agent. When the JVM will not give an environment, these throw StartupRefusal.

// Sets ourJVMTI.
void createMainEnvironment();

// A new environment with a tag space of its own.
jvmtiEnv* createTaggableJVMTIEnv(bool withObjectFree);

// All the tag spaces but ourJVMTI2, which only an attach needs.
void createTagEnvironments();

// Installs the callbacks of the main environment and enables the events that are always on. A callback can run at
// once, so the database must exist.
void registerEvents();

// Gives every environment back after a failed attach, so that another attach can start afresh.
void disposeEnvironments();
