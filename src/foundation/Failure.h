#pragma once

// The road of every internal failure: Logger::error logs it with its source position and throws.
// This header is what the containers need of that road; it includes nothing.

// Carries nothing: the details are in the log line written before the throw.
class ZFXRuntimeException {};

// Logger::error for callers that cannot include the Logger.
[[noreturn, gnu::cold]] void assertionFailed(const char* message, const char* file, int line);

// Checked in every build.
#define R_ASSERT(condition)                                      \
  (__builtin_expect(static_cast<bool>(condition), true) ? void() \
                                                        : assertionFailed("assertion failed", __FILE__, __LINE__))

// Returns the pointer, or fails at the caller's position.
template <typename T>
T* notNull(T* pointer, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (pointer == nullptr) assertionFailed("assertion failed: value is NULL", file, line);
  return pointer;
}
