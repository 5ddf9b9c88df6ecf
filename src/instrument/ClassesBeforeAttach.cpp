#include "instrument/ClassesBeforeAttach.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "foundation/Logger.h"
#include "options/Options.h"
#include "platform/Clocks.h"
#include "platform/JavaGlobals.h"
#include "platform/JvmtiReferences.h"
#include "probes/ClassRetransformation.h"
#include "probes/ProbeNames.h"

namespace {

constexpr int DEFAULT_BATCH_COUNT = 10;

bool isMarked(jclass type) {
  jlong tag = 0;
  return ourJVMTI2->GetTag(type, &tag) == JVMTI_ERROR_NONE && tag == TAG_LOADED_BEFORE_ATTACH;
}

// Gives up ourJVMTI2, and with it the marks.
GlobalClasses takeMarkedClasses(const LockHolder&, JNIEnv* env) {
  GlobalClasses classes(env);
  const LoadedClasses loaded(env);
  RVectorSafe<RString> names;
  for (jclass type : loaded) {
    if (!isMarked(type)) continue;
    RString name = getClassNameJVMTI(type, nullptr);
    // Callback is never instrumented, and retransforming it could undo another thread's redefinition.
    if (shouldNeverRetransform(name) || !isModifiableClass(type) || name == "com.quorvex.runtime.Callback") continue;
    classes.push(type);
    names.push(std::move(name));
  }
  Logger::message(
      concat("Classes to retransform: ", classes.size(), " (loaded before agent attached)", sortedLines(names)));
  std::exchange(ourJVMTI2, nullptr)->DisposeEnvironment();
  return classes;
}

int chooseBatchSize(int classCount) {
  if (const int size = ourOptions.getInternalInt("_on_attach_retransform_batch_size", 0); size > 0) return size;
  const int batchCount = ourOptions.getInternalInt("_on_attach_retransform_batch_count", 0);
  return (classCount - 1) / (batchCount > 0 ? batchCount : DEFAULT_BATCH_COUNT) + 1;
}

// The JVM stands still while it swaps in a batch.
void retransformInBatches(const NoLock& noLock, JNIEnv* env, std::span<const jclass> classes) {
  const int classCount = static_cast<int>(classes.size());
  const int batchSize = chooseBatchSize(classCount);
  const int pauseMs = ourOptions.getInternalInt("_on_attach_retransform_pause_ms", 0);
  Logger::message(concat("Classes to retransform: ", classCount, ", batch size: ", batchSize));

  for (int done = 0; done < classCount;) {
    const int count = std::min(batchSize, classCount - done);
    retransformClasses(noLock, env, classes.subspan(done, count), "error: class retransform failed: ", "return_code=");
    done += count;
    Logger::message(concat("Class retransform: ", done, " done, ", classCount - done, " remains"));
    if (done < classCount && pauseMs > 0) {
      Logger::message(concat("Class retransform: sleeping for ", pauseMs, " ms..."));
      r_sleep_ms(pauseMs);
    }
  }
}

}  // namespace

void retransformClassesLoadedBeforeAgentAttached(const NoLock& noLock, JNIEnv* env) {
  const std::optional<GlobalClasses> classes = [&]() -> std::optional<GlobalClasses> {
    const LockHolder lock(&ourLock);
    if (ourJVMTI2 == nullptr) return std::nullopt;
    return takeMarkedClasses(lock, env);
  }();
  if (classes && !classes->isEmpty()) retransformInBatches(noLock, env, classes->all());
}
