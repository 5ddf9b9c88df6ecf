#include "foundation/LimitedLogger.h"

#include "foundation/Logger.h"

void LimitedLogger::message(const RString& text) {
  if (myCount == MAX_TEXTS || !myWrittenTexts.add(text)) {
    return;
  }
  if (++myCount == MAX_TEXTS) {
    Logger::message(text + "\n    (further similar warnings will be skipped...)");
  } else {
    Logger::message(text);
  }
}
