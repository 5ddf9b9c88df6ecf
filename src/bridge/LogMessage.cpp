#include "bridge/LogMessage.h"

#include "db/DB.h"
#include "foundation/Logger.h"
#include "recording/PlayerEventAdding.h"

void writeLogMessage(JNIEnv* env, const RString& category, const RString& text) {
  Logger::message(text.isEmpty() ? category : concat(category, ": ", text));
  // A process that only loads the library has a log, but no tables.
  if (ourDB != nullptr) PlayerEventAdding::addMessage(env, "Profiler", category, text);
}

RString reportRefusal(JNIEnv* env, const char* what, const RString& reason) {
  const RString category = concat("Cannot start ", what);
  writeLogMessage(env, category, reason);
  return concat(category, ": ", reason);
}
