/*
 * Joins a failed check's details into one message, such as "op=rvector::get 5 3".
 */
#include "foundation/RVector.h"

#include "foundation/Logger.h"

void rvectorFail(const char* op, int index, int size) {
  Logger::error(concat("op=", op, ' ', index, ' ', size));
}
