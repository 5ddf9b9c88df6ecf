#include "probes/ClassLoadingProbe.h"

#include <atomic>
#include <memory>
#include <new>

#include "db/DB.h"
#include "db/EventTableOperations.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "foundation/SynchronizedQueue.h"
#include "options/AgentState.h"
#include "platform/JvmtiUtils.h"
#include "platform/MarkedTags.h"
#include "platform/UptimeProvider.h"
#include "probes/Probes.h"
#include "recording/PlayerEventAdding.h"
#include "threads/ThreadInfo.h"

namespace {

constexpr const char* DESCRIPTION =
    "Class Loading\n5\nuptime_ns\n1\nthread\n0\nframe\n0\nClass\n4\nLoaded or Unloaded\n2\n";
constexpr int CLASS_COLUMN = 3;
constexpr int STATE_COLUMN = 4;

using ClassName = std::unique_ptr<RString>;

// The table is set first, so whoever finds the probe switched on may read it.
int ourTableIndex = -1;
std::atomic<const TopProbe*> ourTopProbe = nullptr;

SynchronizedQueue<ClassName>& ourUnloadedClassNames = immortal<SynchronizedQueue<ClassName>>();

bool isProbeOff() {
  const TopProbe* probe = ourTopProbe;
  return probe == nullptr || probe->isOff();
}

bool isStartOrLivePhase() {
  const jvmtiPhase phase = getJvmPhase();
  return phase == JVMTI_PHASE_LIVE || phase == JVMTI_PHASE_START;
}

void tagWithName(jclass type, ClassName name) {
  jlong tag = withMark(reinterpret_cast<uintptr_t>(name.get()), TagMark::LoadedClass);
  if (ourJVMTI8->SetTag(type, tag) != JVMTI_ERROR_NONE) return;
  ourJVMTI8->GetTag(type, &tag);
  if (tag != 0) static_cast<void>(name.release());
}

void addUnloadedRow(const LockHolder& lock, const RString& className) {
  const int eventId = PlayerEventAdding::nextEventId();
  if (eventId == PlayerEventAdding::NO_ROW) return;
  if (createEventTableRecord(lock, ourTableIndex, eventId, ourUptimeProvider.getUptimeNs(), 0, 0) == nullptr) return;
  try {
    const RString state = "unloaded";
    playSetEventTableStringColumn(lock, ourTableIndex, eventId, CLASS_COLUMN, &className);
    playSetEventTableStringColumn(lock, ourTableIndex, eventId, STATE_COLUMN, &state);
  } catch (const std::bad_alloc&) {
    Logger::exceptionCaught();
  }
}

}  // namespace

void ClassLoadingProbe::createTopProbeByName(const RString& name) {
  const LockHolder lock(&ourLock);
  if (ourTableIndex >= 0) return;
  ourTableIndex = requireDB().createEventTableByDescription(DESCRIPTION);
  if (ourTableIndex < 0) {
    Logger::message("warning: failed to create Class Loading probe");
    return;
  }
  TopProbe* probe = Probes::findOrCreateTopProbe(name);
  probe->eventTableIndices.push(ourTableIndex);
  ourTopProbe = probe;
}

void ClassLoadingProbe::onClassPrepare(const NoLock&, JNIEnv* env, jclass type) {
  if (isProbeOff() || !isStartOrLivePhase() || getThreadInfoJVMTI(env, nullptr) == nullptr) return;
  const RString name = getClassNameJVMTI(type, "");
  if (name.isEmpty()) return;

  const int eventId = PlayerEventAdding::createTableRow(env, ourTableIndex);
  if (eventId == PlayerEventAdding::NO_ROW) return;
  PlayerEventAdding::setStringColumn(env, ourTableIndex, eventId, CLASS_COLUMN, std::make_unique<RString>(name));
  PlayerEventAdding::setStringColumn(env, ourTableIndex, eventId, STATE_COLUMN, std::make_unique<RString>("loaded"));
  tagWithName(type, std::make_unique<RString>(name));
}

void ClassLoadingProbe::onClassUnload(jlong tag) {
  ClassName name(reinterpret_cast<RString*>(static_cast<intptr_t>(tag)));
  if (name != nullptr && !isProbeOff()) ourUnloadedClassNames.add(std::move(name));
}

void ClassLoadingProbe::flushUnloadedClassesToDB(const LockHolder& lock) {
  const RVector<ClassName> names = ourUnloadedClassNames.takeAll();
  if (names.isEmpty()) return;
  // The rows of their loading come first.
  playAllEvents(lock);
  for (const ClassName& name : names) {
    if (!isProbeOff()) addUnloadedRow(lock, *name);
  }
}
