#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>

#include "foundation/RString.h"

// How probes and recorders write rows of event tables. A row is named by its event id.
//
// Each operation is queued in the calling thread's event buffer, and reaches the database when that is replayed. Any
// Java thread may call. ourLock is taken to replay a full buffer, and for a thread without a record of its own, so no
// leaf lock may be held. An id below 1, which a caller holds for a row that was never started, is ignored.
class PlayerEventAdding {
 public:
  static constexpr int NO_ROW = 0;

  // Starts a row now, at the calling thread's stack. NO_ROW for an unknown table and for a full one, and for an agent
  // thread unless the table is "Message".
  static int createTableRow(JNIEnv* env, int tableId);

  // The texts may be null.
  static void closeTableRow(JNIEnv* env, int tableId, int eventId, bool withoutEndTime,
                            std::unique_ptr<RString> exceptionText);
  static void deleteTableRow(JNIEnv* env, int tableId, int eventId);

  static void setInt32Column(JNIEnv* env, int tableId, int eventId, int column, int value);
  static void setLongColumn(JNIEnv* env, int tableId, int eventId, int column, int64_t value);
  static void setStringColumn(JNIEnv* env, int tableId, int eventId, int column, std::unique_ptr<RString> value);

  // Adds a row to the "Message" table, which the first call creates.
  static void addMessage(JNIEnv* env, const RString& category, const RString& message, const RString& detail);

  // An id that no row has had, or NO_ROW once they are used up. Any thread.
  static int nextEventId();
};
