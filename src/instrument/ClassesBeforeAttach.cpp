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
RVector<jclass> takeMarkedClasses(const LockHolder&, const LoadedClasses& loaded) {
  RVector<jclass> classes;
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
void retransformInBatches(const NoLock& noLock, JNIEnv* env, const RVector<jclass>& classes) {
  const int batchSize = chooseBatchSize(classes.size());
  const int pauseMs = ourOptions.getInternalInt("_on_attach_retransform_pause_ms", 0);
  Logger::message(concat("Classes to retransform: ", classes.size(), ", batch size: ", batchSize));

  for (int done = 0; done < classes.size();) {
    const int count = std::min(batchSize, classes.size() - done);
    retransformClasses(noLock, env, std::span(&classes[done], count),
                       "error: class retransform failed: ", "return_code=");
    done += count;
    Logger::message(concat("Class retransform: ", done, " done, ", classes.size() - done, " remains"));
    if (done < classes.size() && pauseMs > 0) {
      Logger::message(concat("Class retransform: sleeping for ", pauseMs, " ms..."));
      r_sleep_ms(pauseMs);
    }
  }
}

}  // namespace

void retransformClassesLoadedBeforeAgentAttached(const NoLock& noLock, JNIEnv* env) {
  std::optional<LoadedClasses> loaded;
  RVector<jclass> classes;
  {
    const LockHolder lock(&ourLock);
    if (ourJVMTI2 == nullptr) return;
    classes = takeMarkedClasses(lock, loaded.emplace(env));
  }
  if (!classes.isEmpty()) retransformInBatches(noLock, env, classes);
}
