#pragma once

#include <string_view>

#include "foundation/RString.h"

// Paths, arguments and environment values are arbitrary bytes, but JNI takes modified UTF-8 only: the JVM cuts any
// other text short, and -Xcheck:jni ends the process over it.
//
// Valid modified UTF-8 is kept, a 4-byte UTF-8 sequence becomes a surrogate pair, a zero byte becomes C0 80 and
// every other byte becomes U+FFFD.
RString toModifiedUtf8(std::string_view bytes);

// The way back, for a path that the system must get as the user wrote it: a surrogate pair becomes a 4-byte sequence,
// and everything else is kept.
RString joinSurrogatePairs(std::string_view text);

// Whether the bytes come back unchanged from a Java string, through toModifiedUtf8 and joinSurrogatePairs: whether
// they are UTF-8, surrogates and C0 80 aside.
bool survivesJavaStrings(std::string_view bytes);
// What those bytes come back as: each byte that is no UTF-8 text is U+FFFD.
RString throughJavaStrings(std::string_view bytes);
