#pragma once

#include <string_view>

#include "foundation/RString.h"
#include "foundation/RVector.h"

// The Java launcher's argument files: "java @file" reads more launcher parameters from the file. /proc shows the
// command line as it was typed, so whoever looks for the main class there must read the files again.

// The parameters in an argument file's text, as the launcher splits it: at white space; quotes, single or double,
// keep white space in a parameter and may join pieces of one, up to the end of the line, which ends both; inside quotes
// a backslash escapes the next character (\n, \t, \r and \f stand for their control characters), and one at the end
// of a line continues the parameter on the next, after that line's leading white space; a '#' that begins a parameter
// starts a comment up to the line's end.
RVectorSafe<RString> splitArgumentFile(std::string_view text);

// The parameters in the file. A relative path is taken from the directory, or from this process's working directory
// when it is empty. What is not a regular file, or cannot be read, holds none, and is not even opened: the launcher has
// read the file already, a FIFO must not be waited for, and a device may act on an open. Nor does a file of more than
// 1 MiB. Any thread.
RVectorSafe<RString> readArgumentFile(const RString& path, const RString& workingDirectory);
