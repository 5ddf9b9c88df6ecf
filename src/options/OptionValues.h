#pragma once

#include <optional>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// The syntax of the option text: items and their values. No state; any thread.

// The pieces between commas, untrimmed and without the empty ones.
RVectorSafe<RString> splitOptionItems(const RString& text);

// The unquoted rest of an item that begins with the key. The key includes its '='.
std::optional<RString> getOptionValue(const RString& item, const char* key);

// Decodes "ZFXQUOTED" followed by two hexadecimal digits for each byte. Any other value stays as it is.
RString unquoteOptionValue(const RString& value);

// Replaces each {NAME} by that environment variable, or by nothing. Replacements are not scanned again.
RString substituteEnvironmentVars(const RString& text);

// "sessionname=": each {default} replaced by the name taken from the command line, then the environment variables.
RString expandSessionName(const RString& pattern, const RString& defaultName);
// Whether what the pattern itself gives, with its environment variables, is UTF-8 text: the log is named with its
// bytes, but the Java half names the snapshots through a Java string, which would turn other bytes into U+FFFD. The
// name taken from the command line is not judged.
bool isUsableSessionNamePattern(const RString& pattern);

// An optional '-' and decimal digits, if the number fits an int.
std::optional<int> parseOptionNumber(const RString& text);

bool isValidPort(int port);

// The smallest "log_file_size_limit=" that the log takes.
constexpr int SMALLEST_LOG_FILE_SIZE_LIMIT = 10241;

// Reads "<port>" or "<min>-<max>". The results mean nothing if the answer is false.
bool parsePortOrRange(const RString& text, int* min, int* max);
