#pragma once

#include <jni.h>

#include <cstdint>

// Maps from Java objects to event ids, for probes that must find the row of a connection or a file again.
//
// A map knows an object by its id, a tag in ourJVMTI9, so it keeps nothing alive: the entries of a freed object go. An
// entry also lapses when its row is deleted, or when its event id is replaced in any map or dropped with one.
//
// Any Java thread may call, with or without ourLock. A handle that names no map acts like 0: the answer is 0.
class JavaObjectMap {
 public:
  // The handle of a new map: 1, 2, 3 ..., never given twice. 0 if memory runs out.
  static jlong createMap();
  static void deleteMap(jlong handle);

  // 0 if there is no entry. Gives the object no id.
  static int get(jlong handle, jobject object);

  // Answers the event id that was mapped before; 0 removes the entry. A conditional put changes nothing unless that id
  // is the expected one, where a lapsed entry counts as 0.
  static int put(jlong handle, jobject object, int eventId, bool conditional, int expectedEventId);

  // 1, 2, 3 ... on first request, never reused. 0 if JVMTI refuses, as it does for null.
  static int64_t getOrCreateObjectID(jobject object);

  // Whether the id was handed out, and its object not reported as freed. Reports may lag behind the collector.
  static bool isLiveObjectID(int64_t id);

  // From ObjectFree, on any thread.
  static void onObjectFree(jlong tag);

  // Is told of every deleted row.
  static void removeEvent(int eventId);
};
