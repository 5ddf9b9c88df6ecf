#pragma once

#include <jni.h>

#include "classfile/ClassFile.h"

// Which methods report the line of each call that they make. That adds ten bytes to every call, which can take a large
// method past the size at which the JVM stops compiling it; such a method reports lines only while tracing is on.

// Whether an option or the kind of JVM rules lines out. Any thread.
bool areLineNumbersDisabled();

// False for a compiled JSP page, whose lines are not those of its source.
bool shouldReportLines(const ClassFile& classFile);

// The method must have a body. If it is large, its class joins ourClassesWithLargeMethods. Needs ourLock.
bool shouldReportLines(const ClassFile& classFile, const MethodInfo& method);

// Has the loaded ones among those classes instrumented again; for the start and the end of tracing. A refusal of the
// JVM is only logged. Call it without ourLock.
void retransformClassesWithLargeMethods(JNIEnv* env);
