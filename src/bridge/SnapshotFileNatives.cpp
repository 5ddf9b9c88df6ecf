#include "bridge/SnapshotFileNatives.h"

#include <cerrno>
#include <memory>

#include "foundation/LogFile.h"
#include "options/OutputDirectories.h"
#include "platform/FileUtils.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/Paths.h"
#include "platform/SnapshotWriter.h"
#include "snapshot/SnapshotClaim.h"

namespace {

jstring JNICALL cleanName(JNIEnv* env, jclass, jstring name) {
  return guarded(env, [&] { return newStringUTF(env, toFileNamePart(createRS(env, name))); });
}

jstring JNICALL resolveDirectory(JNIEnv* env, jclass, jstring given) {
  return guarded(env, [&] { return newStringUTF(env, resolveSnapshotDirectory(createPath(env, given))); });
}

jboolean JNICALL claim(JNIEnv* env, jclass, jstring javaPath) {
  return guarded(env, [&] {
    const RString path = createPath(env, javaPath);
    const RString directory(path.view().substr(0, path.view().rfind('/') + 1));
    if (RString refusal; !r_mkdirs(directory, &refusal) && (errno == ELOOP || errno == EPERM || !refusal.isEmpty())) {
      const RString why = !refusal.isEmpty() ? refusal
                          : errno == ELOOP   ? concat("a link of another user's lies on the way to ", directory)
                                             : concat("another user owns ", directory);
      throwException(env, concat("cannot create ", path, ": ", why));
      return false;
    }
    std::unique_ptr<SnapshotClaim> claim = SnapshotClaim::claimFree(path);
    if (const int error = errno; claim == nullptr && error != EEXIST) {
      throwException(env, concat("cannot create ", path, ": ", getWriteErrorText(error)));
    }
    const bool claimed = claim != nullptr;
    if (claimed) holdClaim(std::move(claim));
    return claimed;
  });
}

void JNICALL release(JNIEnv* env, jclass, jstring javaPath) {
  guarded(env, [&] { takeClaim(createPath(env, javaPath)); });
}

}  // namespace

void registerSnapshotFileNatives(JNIEnv* env) {
  registerNatives(
      env, "com/quorvex/runtime/SnapshotFiles",
      {
          {"cleanName", "(Ljava/lang/String;)Ljava/lang/String;", reinterpret_cast<void*>(cleanName)},
          {"resolveDirectory", "(Ljava/lang/String;)Ljava/lang/String;", reinterpret_cast<void*>(resolveDirectory)},
          {"claim", "(Ljava/lang/String;)Z", reinterpret_cast<void*>(claim)},
          {"release", "(Ljava/lang/String;)V", reinterpret_cast<void*>(release)},
      });
}
