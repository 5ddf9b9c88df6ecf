#include "bridge/CallbackNatives.h"
#include "bridge/LogMessage.h"
#include "foundation/RLock.h"
#include "foundation/Version.h"
#include "options/Mirevantor.h"
#include "options/Options.h"
#include "platform/AgentPermission.h"
#include "platform/Clocks.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "threads/DataClearing.h"

// Small questions, asked by key instead of through a native each.

namespace {

struct LongQuestion {
  const char* key;
  jlong (*answer)(const char* key);
};

jlong internalInt(const char* name) {
  return ourOptions.getInternalInt(name, -1);
}

jlong internalFlag(const char* name) {
  return ourOptions.isInternalOption(name) ? 1 : 0;
}

constexpr LongQuestion LONG_QUESTIONS[] = {
    {"d_getSystemCpuTimeNs", [](const char*) -> jlong { return getSystemCpuTimeNs(false); }},
    {"d_getPid", [](const char*) -> jlong { return r_getpid(); }},
    {"_socket_timeout_ms", internalInt},
    {"_tele_sample_threshold_ms", internalInt},
    {"_no_http", internalFlag},
    {"_no_gc_pause_counter", internalFlag},
};

struct ObjectQuestion {
  const char* key;
  jobject (*answer)(JNIEnv* env, jobjectArray arguments);
};

jobject commandLine(JNIEnv* env, jobjectArray) {
  RVectorSafe<RString> parameters;
  getCommandLineParameters(&parameters);
  return newStringArray(env, &parameters);
}

jobject processOwner(JNIEnv* env, jobjectArray) {
  return newStringUTF(env, getProcessOwnerUnix(r_getpid()));
}

jobject clearCharts(JNIEnv* env, jobjectArray) {
  {
    const LockHolder lock(&ourLock);
    clearChartsDataImpl(lock);
  }
  writeLogMessage(env, "Telemetry charts cleared", "");
  return nullptr;
}

jobject platformName(JNIEnv* env, jobjectArray) {
  return newStringUTF(env, PLATFORM_NAME);
}

jobject hostName(JNIEnv* env, jobjectArray) {
  return newStringUTF(env, getHostName());
}

jobject childEnvironment(JNIEnv* env, jobjectArray) {
  RVectorSafe<RString> keysAndValues;
  Mirevantor::fillEnvironmentKeysAndValues(keysAndValues);
  return newStringArray(env, &keysAndValues);
}

template <void (*action)()>
jobject perform(JNIEnv*, jobjectArray) {
  action();
  return nullptr;
}

// Reads `count` arguments, of which the first names a variable. False leaves a Java exception pending.
bool readVariableArguments(JNIEnv* env, jobjectArray array, int count, const char* usage, RVectorSafe<RString>& out) {
  if (array != nullptr) fillStringVectorFromJArray(env, array, &out);
  const char* fault = out.size() != count ? usage : out[0].isEmpty() ? "key must not be empty" : nullptr;
  if (fault != nullptr) throwException(env, fault);
  return fault == nullptr;
}

jobject getVariable(JNIEnv* env, jobjectArray array) {
  RVectorSafe<RString> arguments;
  if (!readVariableArguments(env, array, 1, "expected: key", arguments)) return nullptr;
  return newStringUTF(env, r_getenv(arguments[0]));
}

jobject setVariable(JNIEnv* env, jobjectArray array) {
  RVectorSafe<RString> arguments;
  if (readVariableArguments(env, array, 2, "expected: key value", arguments)) r_setenv(arguments[0], arguments[1]);
  return nullptr;
}

constexpr ObjectQuestion OBJECT_QUESTIONS[] = {
    {"d_command_line", commandLine},
    {"d_process_owner", processOwner},
    {"d_clear_charts", clearCharts},
    {"d_get_platform", platformName},
    {"d_getHostName", hostName},
    {"d_kq_env_keys_and_values", childEnvironment},
    {"d_setJavaToolOptionsWithAgent", perform<Mirevantor::setJavaToolOptionsWithAgent>},
    {"d_setJavaToolOptionsWithoutAgent", perform<Mirevantor::setJavaToolOptionsWithoutAgent>},
    {"d_get_env", getVariable},
    {"d_set_env", setVariable},
};

// Null, with a Java exception pending, for an unknown key.
template <typename Question, size_t COUNT>
const Question* findQuestion(JNIEnv* env, const Question (&questions)[COUNT], jstring javaKey) {
  const RString key = createRS(env, javaKey);
  for (const Question& question : questions) {
    if (key == question.key) return &question;
  }
  throwException(env, concat("unexpected dispatch key '", key, '\''));
  return nullptr;
}

}  // namespace

CALLBACK_NATIVE(jlong, dispatchLong)(JNIEnv* env, jclass, jstring key) {
  return guardedOrAbort([&] {
    const LongQuestion* question = findQuestion(env, LONG_QUESTIONS, key);
    return question != nullptr ? question->answer(question->key) : 0;
  });
}

CALLBACK_NATIVE(jobject, dispatchNullable)(JNIEnv* env, jclass, jstring key, jobjectArray arguments) {
  return guardedOrAbort([&] {
    const ObjectQuestion* question = findQuestion(env, OBJECT_QUESTIONS, key);
    return question != nullptr ? question->answer(env, arguments) : nullptr;
  });
}

// The build-monitoring plug-in asks the same through a class of its own, with the same permission.
extern "C" {

JNIEXPORT jlong JNICALL Java_com_quorvex_plugins_mirevantor_PluginNative_dispatchLong(JNIEnv* env, jclass type,
                                                                                      jstring key) {
  return Permitted<CALLBACK_FUNCTION(dispatchLong)>::call(env, type, key);
}

JNIEXPORT jobject JNICALL Java_com_quorvex_plugins_mirevantor_PluginNative_dispatchNullable(JNIEnv* env, jclass type,
                                                                                            jstring key,
                                                                                            jobjectArray arguments) {
  return Permitted<CALLBACK_FUNCTION(dispatchNullable)>::call(env, type, key, arguments);
}

JNIEXPORT jlong JNICALL Java_com_quorvex_plugins_mirevantor_PluginNative_getUptimeMs(JNIEnv* env, jclass type) {
  return CALLBACK_FUNCTION(getUptimeMs)(env, type);
}

}  // extern "C"
