#include "probes/JavaObjectMap.h"

#include <memory>
#include <new>

#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/RLock.h"
#include "foundation/RMap.h"
#include "foundation/RSet.h"
#include "platform/JavaGlobals.h"
#include "platform/MarkedTags.h"
#include "recording/ObjectEnumerator.h"

namespace {

// From object ids to event ids, which are never 0.
using ObjectMap = RMap<int64_t, int>;

// Guards the maps and the set of event ids. A leaf lock.
RLock& ourJavaObjectMapLock = immortal<RLock>("JavaObjectMapLock");
// By handle. Looking a handle up, instead of casting it, makes a stale one harmless; and a handle is never given twice,
// so that it cannot reach a map made later in the memory of its own.
RMap<jlong, std::unique_ptr<ObjectMap>>& ourObjectMaps = immortal<RMap<jlong, std::unique_ptr<ObjectMap>>>();
jlong ourLastMapHandle = 0;
// An entry with a positive event id counts only while that id is in here.
RSet<int>& ourAllMappedEventIDs = immortal<RSet<int>>(1024);

// Makes reading and setting a tag one step. A thread can be suspended in those calls with the lock held, so neither a
// capture nor ObjectFree may ever need it.
RLock& ourJavaObjectMapLock2 = immortal<RLock>("JavaObjectMapLock2");
int64_t ourLastObjectID = 0;

// A leaf lock.
RLock& ourJavaObjectMapLock3 = immortal<RLock>("JavaObjectMapLock3");
RSet<int64_t>& ourLiveObjectIDs = immortal<RSet<int64_t>>(1024);

// 0 if the object has none.
int64_t findObjectID(jobject object) {
  jlong tag = 0;
  return ourJVMTI9->GetTag(object, &tag) == JVMTI_ERROR_NONE ? withoutMark(tag) : 0;
}

struct TaggingResult {
  int64_t id;
  bool isNew;
};

TaggingResult tagOnce(jobject object) {
  const LockHolder holder(&ourJavaObjectMapLock2);
  jlong tag = 0;
  if (ourJVMTI9->GetTag(object, &tag) != JVMTI_ERROR_NONE) return {0, false};
  if (tag != 0) return {withoutMark(tag), false};
  tag = withMark(++ourLastObjectID, TagMark::MappedObject);
  if (ourJVMTI9->SetTag(object, tag) != JVMTI_ERROR_NONE) return {0, false};
  return {ourLastObjectID, true};
}

void rememberAsLive(int64_t id) {
  try {
    const LockHolder holder(&ourJavaObjectMapLock3);
    ourLiveObjectIDs.add(id);
  } catch (const std::bad_alloc&) {
    Logger::exceptionCaught();
  }
}

// The rest needs ourJavaObjectMapLock.

ObjectMap* findMap(jlong handle) {
  const std::unique_ptr<ObjectMap>* map = ourObjectMaps.find(handle);
  return map != nullptr ? map->get() : nullptr;
}

// Removes an entry that has lapsed.
int getCurrent(ObjectMap& map, int64_t id) {
  const int eventId = map.get(id);
  if (eventId <= 0 || ourAllMappedEventIDs.contains(eventId)) return eventId;
  map.remove(id);
  return 0;
}

void store(ObjectMap& map, int64_t id, int eventId) {
  try {
    ourAllMappedEventIDs.add(eventId);
    map.put(id, eventId);
  } catch (const std::bad_alloc&) {
    Logger::exceptionCaught();
  }
}

}  // namespace

jlong JavaObjectMap::createMap() {
  try {
    auto map = std::make_unique<ObjectMap>();
    const LockHolder holder(&ourJavaObjectMapLock);
    ourObjectMaps.put(ourLastMapHandle + 1, std::move(map));
    return ++ourLastMapHandle;
  } catch (const std::bad_alloc&) {
    Logger::exceptionCaught();
    return 0;
  }
}

void JavaObjectMap::deleteMap(jlong handle) {
  const LockHolder holder(&ourJavaObjectMapLock);
  if (const std::unique_ptr<ObjectMap> map = ourObjectMaps.remove(handle)) {
    for (auto [id, eventId] : *map) ourAllMappedEventIDs.remove(eventId);
  }
}

int JavaObjectMap::get(jlong handle, jobject object) {
  const int64_t id = handle != 0 ? findObjectID(object) : 0;
  if (id == 0) return 0;
  const LockHolder holder(&ourJavaObjectMapLock);
  ObjectMap* map = findMap(handle);
  return map != nullptr ? getCurrent(*map, id) : 0;
}

int JavaObjectMap::put(jlong handle, jobject object, int eventId, bool conditional, int expectedEventId) {
  const int64_t id = handle != 0 ? getOrCreateObjectID(object) : 0;
  if (id == 0) return 0;
  const LockHolder holder(&ourJavaObjectMapLock);
  ObjectMap* map = findMap(handle);
  if (map == nullptr) return 0;

  const int previous = conditional ? getCurrent(*map, id) : map->get(id);
  if (conditional && previous != expectedEventId) return previous;
  // Before the new id goes in, as the two may be the same.
  if (previous != 0) ourAllMappedEventIDs.remove(previous);
  if (eventId != 0) {
    store(*map, id, eventId);
  } else {
    map->remove(id);
  }
  return previous;
}

int64_t JavaObjectMap::getOrCreateObjectID(jobject object) {
  if (const int64_t known = findObjectID(object); known != 0) return known;
  const auto [id, isNew] = tagOnce(object);
  if (isNew) {
    rememberAsLive(id);
    ourObjectEnumerator->setObjectID(object, static_cast<int>(id));
  }
  return id;
}

bool JavaObjectMap::isLiveObjectID(int64_t id) {
  const LockHolder holder(&ourJavaObjectMapLock3);
  return id != 0 && ourLiveObjectIDs.contains(id);
}

void JavaObjectMap::onObjectFree(jlong tag) {
  if (tag == 0) return;
  {
    const LockHolder holder(&ourJavaObjectMapLock);
    for (auto [handle, map] : ourObjectMaps) map->remove(tag);
  }
  const LockHolder holder(&ourJavaObjectMapLock3);
  ourLiveObjectIDs.remove(tag);
}

void JavaObjectMap::removeEvent(int eventId) {
  if (eventId == 0) return;
  const LockHolder holder(&ourJavaObjectMapLock);
  ourAllMappedEventIDs.remove(eventId);
}
