#include "bridge/LogMessage.h"

#include "foundation/Logger.h"

void writeLogMessage(JNIEnv*, const RString& category, const RString& text) {
  Logger::message(text.isEmpty() ? category : concat(category, ": ", text));
}
