#pragma once

#include "foundation/RString.h"

// A fixed English text for an errno value, the same in every locale. Empty if there is none.
RString getEnglishErrorMessage(int errorNumber);

// The C library's text for an errno value. Empty if there is none.
RString r_strerror(int errorNumber);

// The English text, else the C library's: the reason that a message gives for a failed call.
RString describeErrorNumber(int errorNumber);
