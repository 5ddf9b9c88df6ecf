// The Java half's way to the log and the console.

#include "bridge/CallbackNatives.h"
#include "bridge/LogMessage.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"

CALLBACK_NATIVE(void, messageToLogFile)(JNIEnv* env, jclass, jstring text) {
  guardedOrAbort([&] { Logger::message(createRS(env, text)); });
}

CALLBACK_NATIVE(void, messageToStdout)(JNIEnv* env, jclass, jstring text) {
  guardedOrAbort([&] { Logger::printToConsole(stdout, createRS(env, text)); });
}

CALLBACK_NATIVE(void, messageToStderr)(JNIEnv* env, jclass, jstring text) {
  guardedOrAbort([&] { Logger::printToConsole(stderr, createRS(env, text)); });
}

CALLBACK_NATIVE(void, message)(JNIEnv* env, jclass, jstring category, jstring text) {
  guardedOrAbort([&] { writeLogMessage(env, createRS(env, category), createRS(env, text)); });
}
