// Makes single JVMTI calls of the agent fail, through the function table that HotSpot's environments share.

#include <dirent.h>
#include <fcntl.h>
#include <jvmti.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Functions = jvmtiInterface_1_;

Functions ourOriginals;
int ourCallsLeft = 0;

template <auto FUNCTION, typename... Parameters>
jvmtiError JNICALL failOnce(jvmtiEnv* env, Parameters... parameters) {
  if (ourCallsLeft-- > 0) return (ourOriginals.*FUNCTION)(env, parameters...);
  const_cast<Functions*>(env->functions)->*FUNCTION = ourOriginals.*FUNCTION;
  return JVMTI_ERROR_OUT_OF_MEMORY;
}

decltype(jvmtiHeapCallbacks::array_primitive_value_callback) ourArrayCallback = nullptr;

jint JNICALL reportArrayWithoutElements(jlong classTag, jlong size, jlong* tag, jint length, jvmtiPrimitiveType type,
                                        const void*, void* data) {
  return ourArrayCallback(classTag, size, tag, length, type, nullptr, data);
}

// Provokes a failure inside a callback, on the VM thread.
jvmtiError JNICALL iterateWithoutElements(jvmtiEnv* env, jint filter, jclass klass, const jvmtiHeapCallbacks* callbacks,
                                          const void* data) {
  jvmtiHeapCallbacks changed = *callbacks;
  if ((ourArrayCallback = callbacks->array_primitive_value_callback) != nullptr) {
    changed.array_primitive_value_callback = reportArrayWithoutElements;
    const_cast<Functions*>(env->functions)->IterateThroughHeap = ourOriginals.IterateThroughHeap;
  }
  return ourOriginals.IterateThroughHeap(env, filter, klass, &changed, data);
}

jint JNICALL reportArrayOfNoType(jlong classTag, jlong size, jlong* tag, jint length, jvmtiPrimitiveType type,
                                 const void* elements, void* data) {
  const auto reported = type == JVMTI_PRIMITIVE_TYPE_LONG ? static_cast<jvmtiPrimitiveType>('L') : type;
  return ourArrayCallback(classTag, size, tag, length, reported, elements, data);
}

jvmtiPrimitiveFieldCallback ourFieldCallback = nullptr;

jint JNICALL reportAsFirstField(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo*, jlong classTag, jlong* tag,
                                jvalue value, jvmtiPrimitiveType type, void* data) {
  const jvmtiHeapReferenceInfo first{};
  return ourFieldCallback(kind, &first, classTag, tag, value, type, data);
}

jvmtiError JNICALL iterateWithNonsense(jvmtiEnv* env, jint filter, jclass klass, const jvmtiHeapCallbacks* callbacks,
                                       const void* data) {
  jvmtiHeapCallbacks changed = *callbacks;
  if ((ourArrayCallback = callbacks->array_primitive_value_callback) != nullptr) {
    changed.array_primitive_value_callback = reportArrayOfNoType;
  }
  if ((ourFieldCallback = callbacks->primitive_field_callback) != nullptr) {
    changed.primitive_field_callback = reportAsFirstField;
  }
  return ourOriginals.IterateThroughHeap(env, filter, klass, &changed, data);
}

// As a JVM may do it: the primitive fields of all objects after all objects, not each object's right after it.
jvmtiError JNICALL iterateWithFieldsApart(jvmtiEnv* env, jint filter, jclass klass, const jvmtiHeapCallbacks* callbacks,
                                          const void* data) {
  if (callbacks->primitive_field_callback == nullptr) {
    return ourOriginals.IterateThroughHeap(env, filter, klass, callbacks, data);
  }
  const_cast<Functions*>(env->functions)->IterateThroughHeap = ourOriginals.IterateThroughHeap;
  jvmtiHeapCallbacks objects = *callbacks;
  objects.primitive_field_callback = nullptr;
  jvmtiHeapCallbacks fields{};
  fields.primitive_field_callback = callbacks->primitive_field_callback;
  const jvmtiError error = ourOriginals.IterateThroughHeap(env, filter, klass, &objects, data);
  return error != JVMTI_ERROR_NONE ? error : ourOriginals.IterateThroughHeap(env, filter, klass, &fields, data);
}

jvmtiHeapReferenceCallback ourReferenceCallback = nullptr;

jint JNICALL reportFieldsPastTheirClass(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* info, jlong classTag,
                                        jlong referrerClassTag, jlong size, jlong* tag, jlong* referrerTag, jint length,
                                        void* data) {
  jvmtiHeapReferenceInfo shifted{};
  if (kind == JVMTI_HEAP_REFERENCE_FIELD) {
    shifted.field.index = info->field.index + 1000;
    info = &shifted;
  }
  return ourReferenceCallback(kind, info, classTag, referrerClassTag, size, tag, referrerTag, length, data);
}

jvmtiError JNICALL followWithNonsense(jvmtiEnv* env, jint filter, jclass klass, jobject start,
                                      const jvmtiHeapCallbacks* callbacks, const void* data) {
  jvmtiHeapCallbacks changed = *callbacks;
  if ((ourReferenceCallback = callbacks->heap_reference_callback) != nullptr) {
    changed.heap_reference_callback = reportFieldsPastTheirClass;
  }
  return ourOriginals.FollowReferences(env, filter, klass, start, &changed, data);
}

jvmtiError JNICALL reportNonsenseRoots(jvmtiEnv*, jvmtiHeapRootCallback onRoot, jvmtiStackReferenceCallback onStack,
                                       jvmtiObjectReferenceCallback, const void* data) {
  jlong firstObject = UINT32_MAX;
  onRoot(jvmtiHeapRootKind{}, 0, 0, &firstObject, const_cast<void*>(data));
  onStack(JVMTI_HEAP_ROOT_OTHER, 0, 0, &firstObject, 0, 0, nullptr, 0, const_cast<void*>(data));
  return JVMTI_ERROR_NONE;
}

// The last walk of a dump, with the file that the snapshot "moving" is written into.
jvmtiError JNICALL followAfterMovingFile(jvmtiEnv* env, jint filter, jclass klass, jobject start,
                                         const jvmtiHeapCallbacks* callbacks, const void* data) {
  std::rename("moving.part", "moved");
  return ourOriginals.FollowReferences(env, filter, klass, start, callbacks, data);
}

// What another user who can write the snapshot directory may do while a snapshot is captured there.
struct Planting {
  std::string directory;
  std::string name;    // empty: in place of every regular file
  std::string what;    // "link", "fifo", "directory", "socket", "file", "hardlink", or "moved": the target itself
  std::string target;  // of a link or a hard link, or what is moved
};
Planting ourPlanting;

bool makeAt(const std::string& path) {
  const std::string& what = ourPlanting.what;
  const char* target = ourPlanting.target.c_str();
  if (what == "link") return symlink(target, path.c_str()) == 0;
  if (what == "fifo") return mkfifo(path.c_str(), 0666) == 0;
  if (what == "directory") return mkdir(path.c_str(), 0777) == 0;
  if (what == "hardlink") return link(target, path.c_str()) == 0;
  if (what == "file") {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool written = fd >= 0 && write(fd, "planted", 7) == 7;
    if (fd >= 0) close(fd);
    return written;
  }
  if (what == "socket") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) close(fd);
    return bound;
  }
  return false;
}

// Through a rename, as an attacker would do it, so that a name that is taken never becomes free.
bool plantAt(const std::string& path) {
  if (ourPlanting.what == "moved") return std::rename(ourPlanting.target.c_str(), path.c_str()) == 0;
  const std::string swap = ourPlanting.directory + "/.planted";
  if (!makeAt(swap)) return false;
  if (std::rename(swap.c_str(), path.c_str()) == 0) return true;
  // A directory replaces only a directory: what has the name moves aside first.
  const std::string aside = ourPlanting.directory + "/.aside";
  return std::rename(path.c_str(), aside.c_str()) == 0 && std::rename(swap.c_str(), path.c_str()) == 0;
}

// Only once a capture has claimed a name, so that the name is not taken before. Answers whether that was so.
bool plant() {
  std::vector<std::string> files;
  if (DIR* directory = opendir(ourPlanting.directory.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string path = ourPlanting.directory + '/' + entry->d_name;
      struct stat status {};
      if (entry->d_name[0] != '.' && lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        files.push_back(path);
      }
    }
    closedir(directory);
  }
  if (files.empty()) return false;
  if (!ourPlanting.name.empty()) files = {ourPlanting.directory + '/' + ourPlanting.name};
  for (const std::string& file : files) plantAt(file);
  return true;
}

// The walk that counts instances comes first in a capture, after the Java half has claimed the snapshot's name.
jvmtiError JNICALL iterateAfterPlanting(jvmtiEnv* env, jvmtiHeapObjectFilter filter, jvmtiHeapObjectCallback callback,
                                        const void* data) {
  if (plant()) const_cast<Functions*>(env->functions)->IterateOverHeap = ourOriginals.IterateOverHeap;
  return ourOriginals.IterateOverHeap(env, filter, callback, data);
}

std::string stringOf(JNIEnv* env, jstring text) {
  const char* chars = env->GetStringUTFChars(text, nullptr);
  std::string copy = chars;
  env->ReleaseStringUTFChars(text, chars);
  return copy;
}

// JNI calls fail as HotSpot's do when it has no memory left: with null or JNI_ENOMEM, and an OutOfMemoryError
// pending. Only on one thread, since agent threads make these calls too: the one that asked for it, or the one of a
// name, as the kernel holds it (15 characters).
jniNativeInterface ourJniOriginals;
std::atomic<bool> ourIsJniFailureArmed{false};
JNIEnv* ourFailingThread = nullptr;
char ourFailingThreadName[16] = {};
int ourJniCallsLeft = 0;

bool isFailingThread(JNIEnv* env) {
  if (ourFailingThread != nullptr) return env == ourFailingThread;
  char name[16] = {};
  return pthread_getname_np(pthread_self(), name, sizeof(name)) == 0 && std::strcmp(name, ourFailingThreadName) == 0;
}

jvmtiEnv* jvmtiOf(JNIEnv* env) {
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  env->GetJavaVM(&vm);
  vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_0);
  return jvmti;
}

bool failsNow(JNIEnv* env) {
  if (!ourIsJniFailureArmed.load() || !isFailingThread(env) || ourJniCallsLeft-- > 0) return false;
  ourIsJniFailureArmed = false;
  jniNativeInterface* restored = nullptr;
  jvmtiOf(env)->GetJNIFunctionTable(&restored);
  *restored = ourJniOriginals;
  jvmtiOf(env)->SetJNIFunctionTable(restored);
  ourJniOriginals.ThrowNew(env, ourJniOriginals.FindClass(env, "java/lang/OutOfMemoryError"), "no memory (test)");
  return true;
}

jint JNICALL pushLocalFrameOrFail(JNIEnv* env, jint capacity) {
  return failsNow(env) ? JNI_ENOMEM : ourJniOriginals.PushLocalFrame(env, capacity);
}

const char* JNICALL getStringUtfCharsOrFail(JNIEnv* env, jstring string, jboolean* isCopy) {
  return failsNow(env) ? nullptr : ourJniOriginals.GetStringUTFChars(env, string, isCopy);
}

Functions& writableFunctions(jvmtiEnv* jvmti) {
  const auto address = reinterpret_cast<uintptr_t>(jvmti->functions);
  const uintptr_t page = address - address % getpagesize();
  mprotect(reinterpret_cast<void*>(page), address - page + sizeof(Functions), PROT_READ | PROT_WRITE);
  return *const_cast<Functions*>(jvmti->functions);
}

void failAfter(Functions& functions, std::string_view function, int calls) {
  ourOriginals = functions;
  ourCallsLeft = calls;
#define OFFER(NAME) \
  if (function == #NAME) functions.NAME = failOnce<&Functions::NAME>
  OFFER(Allocate);
  OFFER(RetransformClasses);
  OFFER(GetAllThreads);
  OFFER(RunAgentThread);
  OFFER(GetLoadedClasses);
  OFFER(GetAllStackTraces);
  OFFER(GetFieldModifiers);
  OFFER(IterateOverHeap);
  OFFER(IterateOverInstancesOfClass);
  OFFER(IterateThroughHeap);
  OFFER(FollowReferences);
  OFFER(GetObjectMonitorUsage);
  OFFER(SetNativeMethodPrefix);
  if (function == "arrayElements") functions.IterateThroughHeap = iterateWithoutElements;
  if (function == "fileName") functions.FollowReferences = followAfterMovingFile;
  if (function == "fieldsApart") functions.IterateThroughHeap = iterateWithFieldsApart;
  if (function == "reports") {
    functions.IterateThroughHeap = iterateWithNonsense;
    functions.FollowReferences = followWithNonsense;
    functions.IterateOverReachableObjects = reportNonsenseRoots;
  }
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_snapshots_JvmtiFaults_failAfter(JNIEnv* env, jclass, jstring name, jint calls) {
  failAfter(writableFunctions(jvmtiOf(env)), stringOf(env, name), calls);
}

// As an agent of its own, "-agentpath:libJvmtiFaults.so=Function,calls" has the call fail before any program runs,
// since HotSpot's environments share one table.
extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char* options, void*) {
  jvmtiEnv* jvmti = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_0) != JNI_OK || options == nullptr) return JNI_ERR;
  const std::string_view given = options;
  const size_t comma = given.find(',');
  if (comma == std::string_view::npos) return JNI_ERR;
  failAfter(writableFunctions(jvmti), given.substr(0, comma), std::atoi(options + comma + 1));
  return JNI_OK;
}

extern "C" JNIEXPORT void JNICALL Java_snapshots_JvmtiFaults_plantAtNextWalk(JNIEnv* env, jclass, jstring directory,
                                                                             jstring name, jstring what,
                                                                             jstring target) {
  ourPlanting = {stringOf(env, directory), stringOf(env, name), stringOf(env, what), stringOf(env, target)};
  Functions& functions = writableFunctions(jvmtiOf(env));
  ourOriginals = functions;
  functions.IterateOverHeap = iterateAfterPlanting;
}

namespace {

void failJni(JNIEnv* env, jstring name, jint calls) {
  const std::string function = stringOf(env, name);
  jniNativeInterface* table = nullptr;
  jvmtiOf(env)->GetJNIFunctionTable(&table);
  ourJniOriginals = *table;
  if (function == "PushLocalFrame") table->PushLocalFrame = pushLocalFrameOrFail;
  if (function == "GetStringUTFChars") table->GetStringUTFChars = getStringUtfCharsOrFail;
  ourJniCallsLeft = calls;
  ourIsJniFailureArmed = true;
  jvmtiOf(env)->SetJNIFunctionTable(table);
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_snapshots_JvmtiFaults_failJniAfter(JNIEnv* env, jclass, jstring name,
                                                                          jint calls) {
  ourFailingThread = env;
  failJni(env, name, calls);
}

extern "C" JNIEXPORT void JNICALL Java_snapshots_JvmtiFaults_failJniOnThreadAfter(JNIEnv* env, jclass, jstring thread,
                                                                                  jstring name, jint calls) {
  ourFailingThread = nullptr;
  stringOf(env, thread).copy(ourFailingThreadName, sizeof(ourFailingThreadName) - 1);
  failJni(env, name, calls);
}

extern "C" JNIEXPORT jboolean JNICALL Java_snapshots_JvmtiFaults_isJniFailureArmed(JNIEnv*, jclass) {
  return ourIsJniFailureArmed.load() ? JNI_TRUE : JNI_FALSE;
}
