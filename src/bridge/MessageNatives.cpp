// The Java half's way to the log and the console. Out of memory, a text is dropped.

#include <new>

#include "bridge/CallbackNatives.h"
#include "bridge/LogMessage.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JniResources.h"

namespace {

// A text that the JVM has no memory to hand out is lost like one that we have no memory for.
RString textOf(JNIEnv* env, jstring text) {
  const UtfChars chars(env, text);
  if (text != nullptr && chars.get() == nullptr) {
    env->ExceptionClear();
    throw std::bad_alloc();
  }
  return chars.get() != nullptr ? RString(chars.get()) : RString();
}

}  // namespace

CALLBACK_NATIVE(void, messageToLogFile)(JNIEnv* env, jclass, jstring text) {
  guardedDroppingOnOutOfMemory([&] { Logger::message(textOf(env, text)); });
}

CALLBACK_NATIVE(void, messageToStdout)(JNIEnv* env, jclass, jstring text) {
  guardedDroppingOnOutOfMemory([&] { Logger::printToConsole(stdout, textOf(env, text)); });
}

CALLBACK_NATIVE(void, messageToStderr)(JNIEnv* env, jclass, jstring text) {
  guardedDroppingOnOutOfMemory([&] { Logger::printToConsole(stderr, textOf(env, text)); });
}

CALLBACK_NATIVE(void, message)(JNIEnv* env, jclass, jstring category, jstring text) {
  guardedDroppingOnOutOfMemory([&] { writeLogMessage(env, textOf(env, category), textOf(env, text)); });
}
