#include "platform/Guards.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "foundation/Logger.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"

namespace {

constexpr int MOST_LOGGED_SHORTAGES = 10;
std::atomic<int> ourLoggedShortages{0};

// Out of memory, the log line may fail too. The Java caller learns of the failure all the same.
void logCaught(const char* file, int line) noexcept {
  try {
    Logger::exceptionCaught(file, line);
  } catch (...) {
  }
}

}  // namespace

void reportFailureToJava(JNIEnv* env, const char* file, int line) noexcept {
  try {
    throw;
  } catch (const JvmExitingException&) {
    // Not a failure: the request came too late, and its caller logs that.
    throwJvmExitingException(env);
  } catch (const std::bad_alloc&) {
    logCaught(file, line);
    throwOutOfMemoryException(env);
  } catch (...) {
    logCaught(file, line);
    throwExceptionAssertionFailed(env);
  }
}

void dropOnOutOfMemory() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    // The message is lost.
  }
}

void logJvmOutOfMemory(const JvmOutOfMemory& shortage, const char* dropped, const char* file, int line) noexcept {
  const int count = ourLoggedShortages.fetch_add(1, std::memory_order_relaxed);
  if (count >= MOST_LOGGED_SHORTAGES) return;
  try {
    Logger::message(concat("warning: the JVM has no memory left for the agent at ",
                           formatSourcePosition(shortage.file(), shortage.line()), "; dropped: ", dropped,
                           file != nullptr ? concat(" at ", formatSourcePosition(file, line)) : RString(),
                           count + 1 == MOST_LOGGED_SHORTAGES ? " (no more such warnings are logged)" : ""));
  } catch (...) {
    // The line is lost.
  }
}

void endProcessOnFailure(const char* file, int line) noexcept {
  const char* cause = "internal error";
  try {
    throw;
  } catch (const JvmExitingException&) {
    return;
  } catch (const JvmOutOfMemory& shortage) {
    // Harms the program less than its end would. What the body had begun, its owners have undone.
    logJvmOutOfMemory(shortage, "the event or call guarded", file, line);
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
