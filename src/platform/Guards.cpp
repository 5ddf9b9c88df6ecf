#include "platform/Guards.h"

#include <cstdlib>
#include <new>

#include "foundation/Logger.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"

void reportFailureToJava(JNIEnv* env, const char* file, int line) noexcept {
  try {
    throw;
  } catch (const JvmExitingException&) {
    // Not a failure: the request came too late, and its caller logs that.
    throwJvmExitingException(env);
  } catch (const std::bad_alloc&) {
    Logger::exceptionCaught(file, line);
    throwOutOfMemoryException(env);
  } catch (...) {
    Logger::exceptionCaught(file, line);
    throwExceptionAssertionFailed(env);
  }
}

void endProcessOnFailure(const char* file, int line) noexcept {
  const char* cause = "internal error";
  try {
    throw;
  } catch (const JvmExitingException&) {
    return;
  } catch (const std::bad_alloc&) {
    cause = "out of memory";
  } catch (...) {
    // Logger::error has written the details.
  }
  // Should this run out of memory as well, noexcept ends the process in the same way.
  Logger::message(concat("error: ending the process: ", cause, " at ", formatSourcePosition(file, line)), stderr);
  abort();
}
