/*
 * Does the file work behind the Java class SnapshotFiles: it cleans names, resolves directories,
 * finds the highest snapshot number in use, and claims a path before a snapshot is written there.
 * A successful claim is handed to holdClaim, and release takes it back under the same path, so the
 * two calls belong together. The natives have internal linkage, which hides them from the JVM's
 * lookup by name; registerSnapshotFileNatives must therefore run before Java calls one of them.
 */
#include "bridge/SnapshotFileNatives.h"

#include <cerrno>
#include <memory>

#include "foundation/LogFile.h"
#include "options/OutputDirectories.h"
#include "platform/FileUtils.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/JniResources.h"
#include "platform/ModifiedUtf8.h"
#include "platform/Paths.h"
#include "platform/SnapshotWriter.h"
#include "snapshot/SnapshotClaim.h"
#include "snapshot/SnapshotNumbers.h"

namespace {

jstring JNICALL cleanName(JNIEnv* env, jclass, jstring name) {
  return guarded(env, [&] { return newStringUTF(env, toFileNamePart(createRS(env, name))); });
}

jstring JNICALL resolveDirectory(JNIEnv* env, jclass, jstring given) {
  return guarded(env, [&] { return newStringUTF(env, resolveSnapshotDirectory(createPath(env, given))); });
}

// The Java half puts a failure of this kind in the log only: the console has said it.
void throwToldFailure(JNIEnv* env, const RString& message) {
  // FindClass must not be called while an exception is pending, so an earlier one is dropped in
  // favour of this failure.
  env->ExceptionClear();
  const LocalRef type(env, env->FindClass("com/quorvex/runtime/ToldFailure"));
  if (!type) {
    throwException(env, message);
    return;
  }
  // ThrowNew expects modified UTF-8, which encodes characters beyond the basic plane differently
  // from ordinary UTF-8, and a path in the message may contain such characters.
  env->ThrowNew(type.get(), toModifiedUtf8(message.view()).c_str());
}

// There are three outcomes: true if the path is now claimed, false with nothing pending if the
// path is already taken, and a pending exception for other failures.
jboolean JNICALL claim(JNIEnv* env, jclass, jstring javaPath) {
  return guarded(env, [&] {
    const RString path = createPath(env, javaPath);
    // The slash is kept: "/data/run.bin" gives "/data/". A path without a slash gives an empty
    // directory, because npos + 1 wraps to 0.
    const RString directory(path.view().substr(0, path.view().rfind('/') + 1));
    // The reason that the start gave, so that the user hears one.
    if (const RString why = whyNoFileCanBeMadeIn(directory); !why.isEmpty()) {
      const RString failure = concat("cannot create ", path, ": ", why);
      if (isToldSnapshotDirectoryFault(directory, why)) {
        throwToldFailure(env, failure);
      } else {
        throwException(env, failure);
      }
      return false;
    }
    RString refusal;
    std::unique_ptr<SnapshotClaim> claim = SnapshotClaim::claimFree(path, &refusal);
    // errno is copied at once, before another call can overwrite it, and counts only if there is
    // no claim. EEXIST is no failure but the answer false, after which the caller can try another
    // name.
    if (const int error = errno; claim == nullptr && error != EEXIST) {
      throwException(env, concat("cannot create ", path, ": ", refusal.isEmpty() ? getWriteErrorText(error) : refusal));
    }
    // Noted before the move, which leaves the pointer null. A claim that was not handed on would
    // be destroyed when this lambda returns.
    const bool claimed = claim != nullptr;
    if (claimed) holdClaim(std::move(claim));
    return claimed;
  });
}

jlong JNICALL highestNumber(JNIEnv* env, jclass, jstring directory, jstring javaName, jstring javaExtension) {
  return guarded(env, [&] {
    // Both strings need a local variable, because the call below receives only views into them.
    const RString name = createPath(env, javaName);
    const RString extension = createPath(env, javaExtension);
    return highestOwnSnapshotNumber(createPath(env, directory), name.view(), extension.view());
  });
}

jboolean JNICALL isOwnName(JNIEnv* env, jclass, jstring path) {
  return guarded(env, [&] { return isOwnSnapshotName(createPath(env, path)); });
}

void JNICALL release(JNIEnv* env, jclass, jstring javaPath) {
  guarded(env, [&] { takeClaim(createPath(env, javaPath)); });
}

}  // namespace

// The cast to void* hides the parameter lists from the compiler, so each signature string must be
// kept in step by hand with its function and with the Java declaration. RegisterNatives fails for
// a name or signature that the Java class does not declare as native.
void registerSnapshotFileNatives(JNIEnv* env) {
  registerNatives(
      env, "com/quorvex/runtime/SnapshotFiles",
      {
          {"cleanName", "(Ljava/lang/String;)Ljava/lang/String;", reinterpret_cast<void*>(cleanName)},
          {"resolveDirectory", "(Ljava/lang/String;)Ljava/lang/String;", reinterpret_cast<void*>(resolveDirectory)},
          {"claim", "(Ljava/lang/String;)Z", reinterpret_cast<void*>(claim)},
          {"highestNumber", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)J",
           reinterpret_cast<void*>(highestNumber)},
          {"isOwnName", "(Ljava/lang/String;)Z", reinterpret_cast<void*>(isOwnName)},
          {"release", "(Ljava/lang/String;)V", reinterpret_cast<void*>(release)},
      });
}
