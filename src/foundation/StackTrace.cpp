#include "foundation/StackTrace.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "foundation/Logger.h"

namespace {

using BacktraceFunction = int (*)(void** frames, int capacity);
using BacktraceSymbolsFunction = char** (*)(void* const* frames, int count);

constexpr int MAX_FRAMES = 100;

// Looked up at run time, so that the agent also loads with a C library that lacks them.
std::atomic<BacktraceFunction> p_backtrace{nullptr};
std::atomic<BacktraceSymbolsFunction> p_backtrace_symbols{nullptr};

// Not a one-time guard: the lookup logs, and a failure while logging comes back here.
std::atomic<bool> ourLookupStarted{false};

template <typename Function>
bool lookUp(void* process, const char* name, int number, std::atomic<Function>& function) {
  dlerror();
  void* address = dlsym(process, name);
  if (const char* error = dlerror()) {
    Logger::message(concat("warning: backtrace support: cannot find #", number, ": ", error));
    return false;
  }
  if (address == nullptr) {
    Logger::message(concat("warning: backtrace support: #", number, " is NULL"));
  }
  function = reinterpret_cast<Function>(address);
  return true;
}

void initBacktraceFunctions() {
  void* process = dlopen(nullptr, RTLD_LAZY);
  if (process == nullptr) {
    Logger::message(concat("warning: backtrace support: dlopen failed:", dlerror()));
  } else if (lookUp(process, "backtrace", 1, p_backtrace)) {
    lookUp(process, "backtrace_symbols", 2, p_backtrace_symbols);
  }
}

}  // namespace

void appendStackTrace(RString* text) {
  if (!ourLookupStarted.exchange(true)) {
    initBacktraceFunctions();
  }
  const BacktraceFunction captureFrames = p_backtrace;
  const BacktraceSymbolsFunction describeFrames = p_backtrace_symbols;
  if (captureFrames == nullptr || describeFrames == nullptr) {
    text->append("\n  <getting stack trace is not supported on this Linux>");
    return;
  }

  void* frames[MAX_FRAMES];
  const int count = captureFrames(frames, MAX_FRAMES);
  const std::unique_ptr<char*[], decltype(&free)> descriptions(describeFrames(frames, count), &free);
  for (int i = 0; descriptions && i < count; i++) {
    text->append("\n  ");
    if (descriptions[i] != nullptr) {
      text->append(descriptions[i]);
    }
  }
}
