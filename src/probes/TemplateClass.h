#pragma once

#include <jni.h>

#include "foundation/EmbeddedFile.h"

// The class file of com/quorvex/probes/triggers/MethodListenerProbe, whose source explains its macros.
extern const EmbeddedFile ourMethodListenerProbeBytecode;

// Makes a probe class of that template. The array holds macros, each followed by the text that replaces it; the methods
// that are still named by a macro afterwards are left out. Takes no lock, and registers nothing.
//
// Null with a Java exception pending for a null array or a malformed template. A template that cannot be read, or a
// text that outgrows the class-file format, is an error.
jbyteArray patchTemplateClass(JNIEnv* env, jobjectArray macroAndValuePairs);
