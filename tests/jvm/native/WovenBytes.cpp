// An agent beside the one under test, loaded after it: it keeps the last bytes that the JVM took for each class whose
// internal name begins with one of the prefixes in its options (comma-separated), after every other agent's
// class-load hook, so that a program can tell whether a class of its own has been woven yet. Several loaders may
// define classes of one name.

#include <jvmti.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Version {
  jweak loader;  // null for the boot loader
  std::string name;
  std::vector<unsigned char> bytes;
};

jvmtiEnv* ourJvmti = nullptr;
std::mutex ourMutex;
// Definitions, found by loader and name; a retransformed class is tagged with the index of its last version.
std::vector<Version>& ourVersions = *new std::vector<Version>();
std::vector<std::string>& ourPrefixes = *new std::vector<std::string>();

bool isWatched(const char* name) {
  for (const std::string& prefix : ourPrefixes) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) == 0) return true;
  }
  return false;
}

// The bytecodes of every method of the class's version that the JVM runs now.
std::string codeOf(jclass type) {
  jint count = 0;
  jmethodID* methods = nullptr;
  if (ourJvmti->GetClassMethods(type, &count, &methods) != JVMTI_ERROR_NONE) return {};
  std::string code;
  for (jint i = 0; i < count; i++) {
    jint length = 0;
    unsigned char* bytes = nullptr;
    // Abstract and native methods have none.
    if (ourJvmti->GetBytecodes(methods[i], &length, &bytes) != JVMTI_ERROR_NONE) continue;
    code.append(reinterpret_cast<const char*>(bytes), length);
    ourJvmti->Deallocate(bytes);
  }
  ourJvmti->Deallocate(reinterpret_cast<unsigned char*>(methods));
  return code;
}

// The code of each watched class as the JVM prepared it: the hook sees the bytes of a retransformation before the JVM
// puts them in place, at a safepoint some milliseconds later, and the class is woven only then.
struct Prepared {
  jweak type;
  std::string code;
};
std::vector<Prepared>& ourPrepared = *new std::vector<Prepared>();

void JNICALL prepare(jvmtiEnv*, JNIEnv* jni, jthread, jclass type) {
  char* signature = nullptr;
  if (ourJvmti->GetClassSignature(type, &signature, nullptr) != JVMTI_ERROR_NONE) return;
  const bool watched = signature[0] == 'L' && isWatched(signature + 1);
  ourJvmti->Deallocate(reinterpret_cast<unsigned char*>(signature));
  if (!watched) return;
  std::string code = codeOf(type);
  const jweak weak = jni->NewWeakGlobalRef(type);
  const std::lock_guard lock(ourMutex);
  ourPrepared.push_back({weak, std::move(code)});
}

// Whether the JVM still runs the code that it prepared, although the hook has seen other bytes.
bool runsAsPrepared(JNIEnv* jni, jclass type) {
  const std::string code = codeOf(type);
  const std::lock_guard lock(ourMutex);
  for (const Prepared& prepared : ourPrepared) {
    if (jni->IsSameObject(prepared.type, type)) return prepared.code == code;
  }
  return false;
}

void JNICALL keep(jvmtiEnv*, JNIEnv* jni, jclass redefined, jobject loader, const char* name, jobject, jint length,
                  const unsigned char* bytes, jint*, unsigned char**) {
  if (name == nullptr || !isWatched(name)) return;
  const jweak weak = loader == nullptr ? nullptr : jni->NewWeakGlobalRef(loader);
  const std::lock_guard lock(ourMutex);
  ourVersions.push_back({weak, name, {bytes, bytes + length}});
  if (redefined != nullptr) ourJvmti->SetTag(redefined, static_cast<jlong>(ourVersions.size()));
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Agent_OnLoad(JavaVM* vm, char* options, void*) {
  for (const char* rest = options == nullptr ? "" : options; *rest != '\0';) {
    const char* comma = std::strchr(rest, ',');
    const size_t length = comma == nullptr ? std::strlen(rest) : static_cast<size_t>(comma - rest);
    ourPrefixes.emplace_back(rest, length);
    rest += comma == nullptr ? length : length + 1;
  }
  if (vm->GetEnv(reinterpret_cast<void**>(&ourJvmti), JVMTI_VERSION_1_1) != JNI_OK) return JNI_ERR;
  // Retransformations reach only the hooks of environments that could retransform.
  jvmtiCapabilities capabilities{};
  capabilities.can_retransform_classes = 1;
  capabilities.can_tag_objects = 1;
  capabilities.can_get_bytecodes = 1;
  jvmtiEventCallbacks callbacks{};
  callbacks.ClassFileLoadHook = keep;
  callbacks.ClassPrepare = prepare;
  if (ourJvmti->AddCapabilities(&capabilities) != JVMTI_ERROR_NONE ||
      ourJvmti->SetEventCallbacks(&callbacks, sizeof(callbacks)) != JVMTI_ERROR_NONE ||
      ourJvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_CLASS_FILE_LOAD_HOOK, nullptr) != JVMTI_ERROR_NONE ||
      ourJvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_CLASS_PREPARE, nullptr) != JVMTI_ERROR_NONE) {
    return JNI_ERR;
  }
  return JNI_OK;
}

// Null if the JVM has taken no bytes for the class since this agent was loaded, or has not yet put in place those of
// its retransformation.
extern "C" JNIEXPORT jbyteArray JNICALL Java_helpers_WovenBytes_lastBytes(JNIEnv* env, jclass, jclass type,
                                                                          jstring name) {
  jobject loader = nullptr;
  jlong tag = 0;
  if (ourJvmti->GetClassLoader(type, &loader) != JVMTI_ERROR_NONE || ourJvmti->GetTag(type, &tag) != JVMTI_ERROR_NONE) {
    return nullptr;
  }
  if (tag > 0 && runsAsPrepared(env, type)) {
    if (loader != nullptr) env->DeleteLocalRef(loader);
    return nullptr;
  }
  const char* chars = env->GetStringUTFChars(name, nullptr);
  if (chars == nullptr) return nullptr;
  std::vector<unsigned char> bytes;
  bool isKnown = false;
  {
    const std::lock_guard lock(ourMutex);
    if (tag > 0) {
      bytes = ourVersions[tag - 1].bytes;
      isKnown = true;
    }
    for (size_t i = ourVersions.size(); !isKnown && i-- > 0;) {
      const Version& version = ourVersions[i];
      const bool isSameLoader = loader == nullptr
                                    ? version.loader == nullptr
                                    : version.loader != nullptr && env->IsSameObject(version.loader, loader);
      if (version.name == chars && isSameLoader) {
        bytes = version.bytes;
        isKnown = true;
      }
    }
  }
  env->ReleaseStringUTFChars(name, chars);
  if (loader != nullptr) env->DeleteLocalRef(loader);
  if (!isKnown) return nullptr;
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array != nullptr) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return array;
}
