#pragma once

#include <string_view>

#include "foundation/RString.h"

// Paths, arguments and environment values are arbitrary bytes, but JNI takes modified UTF-8 only: the JVM cuts any
// other text short, and -Xcheck:jni ends the process over it.
//
// Valid modified UTF-8 is kept, a 4-byte UTF-8 sequence becomes a surrogate pair, a zero byte becomes C0 80 and
// every other byte becomes U+FFFD.
RString toModifiedUtf8(std::string_view bytes);
