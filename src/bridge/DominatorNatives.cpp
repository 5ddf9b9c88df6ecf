// The natives of com.quorvex.Natives for dominators.

#include "analysis/Dominators.h"
#include "analysis/NewDominatorSupport.h"
#include "bridge/StorageArguments.h"
#include "platform/FileUtils.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"

namespace {

// The steps that fill in a storage's dominators. All but readExisting() answer false with a Java exception pending.
class DominatorPass {
 public:
  DominatorPass(JNIEnv* env, ObjectStorage& storage) : myEnv(env), myStorage(storage) {}

  // Copies the arrays, since they cannot stay pinned while Java code runs.
  bool takeArguments(jintArray roots, jintArray included) {
    fillVectorFromJArray(myEnv, &myRoots, roots);
    if (myEnv->ExceptionCheck()) return false;
    fillVectorFromJArray(myEnv, &myIncluded, included);
    return !myEnv->ExceptionCheck();
  }

  bool readExisting(const RString& path) {
    const int64_t size = getFileSize(path);
    if (size <= 0) return false;
    Logger::messageWithStats(concat("dc: reading existing file: ", path, " size=", size));
    if (read(path, NewDominatorSupport::COUNT_NODES)) return true;
    Logger::messageWithStats("dc: existing file cannot be read - let's create .idom anew");
    return false;
  }

  bool compute(const RString& inputPath, const RString& outputPath, jobject runnable) {
    Logger::messageWithStats(concat("dc: input creation: starting...\n  N=", myStorage.count(),
                                    " roots=", myRoots.size(), "\n  ", inputPath, " -> ", outputPath));
    const int nc = NewDominatorSupport::createInputFile(inputPath, myStorage, ConstBitSpan(myIncluded), myRoots);
    Logger::messageWithStats(concat("dc: input creation: ended, NC=", nc));
    if (nc == NewDominatorSupport::WRITE_FAILED) return fail("dc: input file creation failed");

    if (!run(runnable)) return false;

    Logger::messageWithStats("dc: reading...");
    if (read(outputPath, nc)) return true;
    Logger::messageWithStats("dc: read error");
    return fail("dc: read error");
  }

 private:
  bool run(jobject runnable) {
    Logger::messageWithStats("dc: runnable...");
    const LocalRef type(myEnv, myEnv->GetObjectClass(runnable));
    const jmethodID method = myEnv->GetMethodID(type.get(), "run", "()V");
    if (method == nullptr) return fail("dc: run() not found");

    myEnv->CallVoidMethod(runnable, method);
    if (!myEnv->ExceptionCheck()) return true;
    const LocalRef thrown(myEnv, myEnv->ExceptionOccurred());
    Logger::messageWithStats(concat("dc: runnable: failed: ", getExceptionMessage(myEnv, thrown.get())));
    return false;
  }

  bool read(const RString& path, int nc) {
    if (!NewDominatorSupport::readOutputFile(path, myStorage, ConstBitSpan(myIncluded), nc)) return false;
    Logger::messageWithStats("dc: reading done");
    return true;
  }

  bool fail(const char* message) {
    throwException(myEnv, message);
    return false;
  }

  JNIEnv* myEnv;
  ObjectStorage& myStorage;
  RVector<int> myRoots;
  RVector<int> myIncluded;
};

// Reports through the result alone.
DominatorResult runDriver(JNIEnv* env, jstring inputPath, jstring outputPath, jstring algorithm, jstring tmpDir) {
  try {
    return dcImpl(createRS(env, inputPath), createRS(env, outputPath), createRS(env, algorithm), createRS(env, tmpDir));
  } catch (const std::bad_alloc&) {
    Logger::exceptionCaught();
    return DominatorResult::OutOfMemory;
  } catch (...) {
    Logger::exceptionCaught();
    env->ExceptionClear();
    return DominatorResult::Failed;
  }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quorvex_Natives_computeDominatorsImpl(JNIEnv* env, jclass, jstring inputPath,
                                                                      jstring outputPath, jstring existingPath,
                                                                      jobject runnable, jlong storage, jintArray roots,
                                                                      jintArray included) {
  bool stepFailed = false;
  guarded(env, [&] {
    Logger::messageWithStats("dc: 0");
    notNull(runnable);
    DominatorPass pass(env, storageOf(storage));
    const auto compute = [&] { return pass.compute(createRS(env, inputPath), createRS(env, outputPath), runnable); };
    stepFailed = !pass.takeArguments(roots, included) || !(pass.readExisting(createRS(env, existingPath)) || compute());
  });
  if (!stepFailed) guarded(env, [] { Logger::messageWithStats("dc: end"); });
}

JNIEXPORT jint JNICALL Java_com_quorvex_Natives_dc(JNIEnv* env, jclass, jstring inputPath, jstring outputPath,
                                                   jstring algorithm, jstring tmpDir) {
  return guarded(env, [&] {
    Logger::messageWithStats("Natives_dc: starting...");
    const auto code = static_cast<jint>(runDriver(env, inputPath, outputPath, algorithm, tmpDir));
    Logger::messageWithStats(concat("Natives_dc: return code ", code));
    return code;
  });
}

}  // extern "C"
