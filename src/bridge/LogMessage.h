#pragma once

#include <jni.h>

#include "foundation/RString.h"

// Reports what a native has done: as "<category>: <text>" in the log, and as a row of the messages table.
// Any Java thread. May take ourLock, so no leaf lock may be held.
void writeLogMessage(JNIEnv* env, const RString& category, const RString& text);

// Reports why a recording does not start, and answers the text for whoever asked: "Cannot start <what>: <reason>".
RString reportRefusal(JNIEnv* env, const char* what, const RString& reason);
