#include "foundation/Failure.h"

#include "foundation/Logger.h"

void assertionFailed(const char* message, const char* file, int line) {
  Logger::error(message, file, line);
}
