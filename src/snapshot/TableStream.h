#pragma once

#include <jni.h>

#include <span>

#include "db/TableSet.h"
#include "foundation/RString.h"

// Sends the Java half the rows of the chosen tables that are newer than its since-stamps, then the int -1. Answers the
// error text if the stream could not be sent whole, and else an empty one.
//
// Takes ourLock, and leaves it before the first byte is sent.
RString streamTables(JNIEnv* env, int socket, TableSet tables, std::span<const int> sinceStamps);
