#include "recording/ClassNameTags.h"

#include <atomic>
#include <cstdint>

#include "db/StringPool.h"
#include "platform/JniResources.h"
#include "platform/JvmtiUtils.h"

namespace {

constexpr int CLEARINGS_SHIFT = 32;

std::atomic<uint32_t> ourMonitorTagClearings{0};
std::atomic<uint32_t> ourExceptionTagClearings{0};

// Only these two environments have such tags.
std::atomic<uint32_t>& clearingsOf(jvmtiEnv* tags) {
  return tags == ourJVMTI5 ? ourMonitorTagClearings : ourExceptionTagClearings;
}

int pinText(const RString& text) {
  const LockHolder lock(&ourLock);
  return StringPool::getStrIDImpl(text, true);
}

}  // namespace

int getClearableTag(jvmtiEnv* tags, jobject object) {
  jlong tag = 0;
  if (tags->GetTag(object, &tag) != JVMTI_ERROR_NONE) return 0;
  const auto clearings = static_cast<uint32_t>(static_cast<uint64_t>(tag) >> CLEARINGS_SHIFT);
  return clearings == clearingsOf(tags).load(std::memory_order_acquire) ? static_cast<int>(tag) : 0;
}

void setClearableTag(jvmtiEnv* tags, jobject object, int value) {
  const uint64_t clearings = clearingsOf(tags).load(std::memory_order_acquire);
  tags->SetTag(object, static_cast<jlong>(clearings << CLEARINGS_SHIFT | static_cast<uint32_t>(value)));
}

int getClassNameStrID(JNIEnv* env, jvmtiEnv* tags, jobject object) {
  const LocalRef type(env, env->GetObjectClass(object));
  if (const int id = getClearableTag(tags, type.get()); id != 0) return id;

  const RString name = getClassNameJVMTI(type.get(), "");
  if (name.isEmpty()) return 0;
  const int id = pinText(name);
  setClearableTag(tags, type.get(), id);
  return id;
}

void clearAllTags(jvmtiEnv* tags) {
  // Past 2^32 clearings a very old tag would count again; no program clears that often.
  clearingsOf(tags).fetch_add(1, std::memory_order_acq_rel);
}
