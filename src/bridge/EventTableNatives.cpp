// The natives that create, describe and clear event tables, and write their rows.

#include <new>

#include "bridge/CallbackNatives.h"
#include "bridge/CheckArguments.h"
#include "bridge/LogMessage.h"
#include "bridge/RequireAgent.h"
#include "db/EventTableOperations.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "probes/Probes.h"
#include "recording/PlayerEventAdding.h"
#include "threads/ThreadInfo.h"

namespace {

int createTableOfProbe(const RString& probeClass, const RString& description) {
  const LockHolder lock(&ourLock);
  const int id = requireDB().createEventTableByDescription(description);
  if (id != EVENT_TABLE_IDS_EXHAUSTED) Probes::findOrCreateTopProbe(probeClass)->eventTableIndices.push(id);
  return id;
}

RString clearTables(const RString& names) {
  const LockHolder lock(&ourLock);
  // Or the rows that still wait in buffers would come back.
  playAllEvents(lock);
  return clearEventTablesByName(names);
}

}  // namespace

CALLBACK_NATIVE(jint, createEventTable)(JNIEnv* env, jclass, jstring probeClass, jstring description) {
  return guardedOrAbort([&] {
    return requireAgent(env) ? createTableOfProbe(createRS(env, probeClass), createRS(env, description)) : 0;
  });
}

CALLBACK_NATIVE(jstring, getEventTableDescription)(JNIEnv* env, jclass, jint table) {
  return guarded(env, [&]() -> jstring {
    const EventTable* found = requireAgent(env) ? ourDB->findEventTable(table) : nullptr;
    try {
      return found != nullptr ? newStringUTF(env, found->description()) : nullptr;
    } catch (const std::bad_alloc&) {
      Logger::exceptionCaught();
      return nullptr;
    }
  });
}

CALLBACK_NATIVE(jstring, getTopEventTableNames)(JNIEnv* env, jclass) {
  return guardedOrAbort(
      [&] { return requireAgent(env) ? newStringUTF(env, getTopEventTableNamesForLimit(-1)) : nullptr; });
}

CALLBACK_NATIVE(void, setMinimumRecordedLastingEventTime)(JNIEnv* env, jclass, jint table, jint milliseconds) {
  guardedOrAbort([&] {
    if (!requireAgent(env)) return;
    const LockHolder lock(&ourLock);
    if (EventTable* found = ourDB->findEventTable(table)) found->setMinimumRecordedTimeMs(milliseconds);
  });
}

CALLBACK_NATIVE(void, clearEventTables)(JNIEnv* env, jclass, jstring names) {
  guardedOrAbort([&] {
    if (!requireAgent(env)) return;
    const RString wanted = createRS(env, names);
    writeLogMessage(env, "Tables cleared", concat(wanted, "\n\nActually cleared:\n", clearTables(wanted)));
  });
}

CALLBACK_NATIVE(jint, createEventTableRow)(JNIEnv* env, jclass, jint table) {
  return guardedOrAbort([&] { return requireAgent(env) ? PlayerEventAdding::createTableRow(env, table) : 0; });
}

CALLBACK_NATIVE(void, closeEventTableRow)
(JNIEnv* env, jclass, jint table, jint row, jboolean withoutEndTime, jstring text) {
  guardedOrAbort([&] {
    if (!requireAgent(env)) return;
    PlayerEventAdding::closeTableRow(env, table, row, withoutEndTime == JNI_TRUE, createRSPtr(env, text));
  });
}

CALLBACK_NATIVE(void, deleteEventTableRow)(JNIEnv* env, jclass, jint table, jint row) {
  guardedOrAbort([&] {
    if (requireAgent(env)) PlayerEventAdding::deleteTableRow(env, table, row);
  });
}

CALLBACK_NATIVE(void, setEventTableInt32Column)(JNIEnv* env, jclass, jint table, jint row, jint column, jint value) {
  guardedOrAbort([&] {
    if (requireAgent(env)) PlayerEventAdding::setInt32Column(env, table, row, column, value);
  });
}

CALLBACK_NATIVE(void, setEventTableLongColumn)(JNIEnv* env, jclass, jint table, jint row, jint column, jlong value) {
  guardedOrAbort([&] {
    if (requireAgent(env)) PlayerEventAdding::setLongColumn(env, table, row, column, value);
  });
}

CALLBACK_NATIVE(void, setEventTableStringColumn)
(JNIEnv* env, jclass, jint table, jint row, jint column, jstring value) {
  guardedOrAbort([&] {
    if (requireAgent(env)) PlayerEventAdding::setStringColumn(env, table, row, column, createRSPtr(env, value));
  });
}

CALLBACK_NATIVE(void, messageToTable)(JNIEnv* env, jclass, jstring category, jstring message, jstring detail) {
  if (!checkArguments(env, [&] {
        for (jstring text : {category, message, detail}) notNull(text);
      })) {
    return;
  }
  guardedOrAbort([&] {
    if (!requireAgent(env)) return;
    PlayerEventAdding::addMessage(env, createRS(env, category), createRS(env, message), createRS(env, detail));
  });
}
