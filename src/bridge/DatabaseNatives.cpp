// The natives for the database's strings, properties and generations.

#include "bridge/CallbackNatives.h"
#include "bridge/CheckArguments.h"
#include "bridge/LogMessage.h"
#include "bridge/RequireAgent.h"
#include "db/Generations.h"
#include "db/StringPool.h"
#include "platform/Guards.h"
#include "platform/JNIUtils.h"

namespace {

int openGeneration(JNIEnv* env, const RString& description) {
  const LockHolder lock(&ourLock);
  Generations::advanceGeneration(lock, env, description);
  return Generations::getCurrentGenerationID();
}

}  // namespace

CALLBACK_NATIVE(jint, getStrID)(JNIEnv* env, jclass, jstring text) {
  return guardedOrAbort([&] {
    if (text == nullptr || !requireAgent(env)) return 0;
    const RString converted = createRS(env, text);
    const LockHolder lock(&ourLock);
    return StringPool::getStrIDImpl(converted);
  });
}

CALLBACK_NATIVE(jint, setProperty)(JNIEnv* env, jclass, jstring name, jstring value) {
  return guardedOrAbort([&] {
    if (!requireAgent(env)) return 0;
    const RString nameText = createRS(env, name);
    const RString valueText = createRS(env, value);
    const LockHolder lock(&ourLock);
    return ourDB->setProperty(nameText.c_str(), value != nullptr ? StringPool::getStrIDImpl(valueText) : 0);
  });
}

CALLBACK_NATIVE(jint, findPropertyRecordIndex)(JNIEnv* env, jclass, jint nameId) {
  return guardedOrAbort([&] {
    if (!requireAgent(env)) return 0;
    const LockHolder lock(&ourLock);
    return ourDB->findPropertyRecordIndex(nameId);
  });
}

CALLBACK_NATIVE(void, setPropertyByRecordIndex)(JNIEnv* env, jclass, jint index, jint value) {
  guardedOrAbort([&] {
    if (!requireAgent(env)) return;
    // No search can have answered an index past the table's end, and later ones would allocate every row up to it.
    const auto checkIndex = [&] {
      const LockHolder lock(&ourLock);
      R_ASSERT(index >= 0 && index < ourDB->myPropertiesTable.getEndIndex());
    };
    if (!checkArguments(env, checkIndex)) return;
    const LockHolder lock(&ourLock);
    ourDB->setPropertyByRecordIndex(index, value);
  });
}

CALLBACK_NATIVE(void, advanceGeneration)(JNIEnv* env, jclass, jstring description) {
  guardedOrAbort([&] {
    if (!requireAgent(env)) return;
    const RString text = createRS(env, description);
    writeLogMessage(env, "Generation advanced", concat('#', openGeneration(env, text), ": ", text));
  });
}
