#pragma once

#include <jvmti.h>

#include "foundation/RString.h"

// The library's entry points. jvmti.h declares Agent_OnLoad, Agent_OnAttach and Agent_OnUnload.

// What a JVM that has no JVMTI looks for.
extern "C" JNIEXPORT jint JNICALL JVM_OnLoad(JavaVM* vm, char* options, void* reserved);

// The agent's argument between ZFX_STARTUP_OPTIONS_PRE and ZFX_STARTUP_OPTIONS_POST, with no comma at either end.
// An argument that a parent JVM merged already (Mirevantor::MERGED_OPTIONS_MARK) is taken as it is, without the mark.
RString getFullOptions(const RString& argument);
