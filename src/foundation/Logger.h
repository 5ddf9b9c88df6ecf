#pragma once

#include <cstdio>

#include "foundation/RString.h"

// The process-wide log. Any thread may call it, with or without ourLock.
class Logger {
 public:
  // Logs one line, and echoes it on `console` unless that is null.
  static void message(const RString& text, FILE* console = nullptr);

  // Logs the message with the caller's position and the native stack, then throws ZFXRuntimeException.
  [[noreturn]] static void error(const RString& message, const char* file = __builtin_FILE(),
                                 int line = __builtin_LINE());

  // To be called by every handler that catches a failure and goes on.
  static void exceptionCaught(const char* file = __builtin_FILE(), int line = __builtin_LINE());

  static void messageWithStats(const RString& message);
  static void dumpStack(const RString& message);
};
