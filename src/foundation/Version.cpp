#include "foundation/Version.h"

// The build defines the stamp for this file alone, so that a new stamp recompiles nothing else.
const char* getBuildStamp() {
  return MIREVANTOR_BUILD_STAMP;
}
