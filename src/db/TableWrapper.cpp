/*
 * Creates the event table on the first call and answers from the atomic index afterwards, without
 * the lock.
 */
#include "db/TableWrapper.h"

#include <string_view>

#include "foundation/Logger.h"

int TableWrapper::getTableIndex() {
  if (myIndex != NOT_CREATED) return myIndex;

  const LockHolder lock(&ourLock);
  // Checked again under the lock: another thread may have created the table since the first look.
  if (myIndex == NOT_CREATED) {
    myIndex = requireDB().createEventTableByDescription(myDescription);
    const std::string_view description = myDescription;
    const std::string_view name = description.substr(0, description.find('\n'));
    Logger::message(concat("table created in native code: \"", name, "\" -> ", myIndex.load()));
  }
  return myIndex;
}
