#include "instrument/CallbackRedefinition.h"

#include "classfile/ClassFile.h"
#include "foundation/DataOutput.h"
#include "foundation/Immortal.h"
#include "foundation/Logger.h"
#include "instrument/CallbackBytecode.h"
#include "instrument/Instrumentation.h"
#include "options/AgentState.h"
#include "options/Options.h"
#include "platform/ExitGate.h"
#include "platform/FileUtils.h"
#include "platform/JNIUtils.h"
#include "platform/JvmtiUtils.h"
#include "threads/CountingSupport.h"
#include "threads/CpuSettings.h"

namespace {

constexpr char CALLBACK_CLASS[] = "com/quorvex/runtime/Callback";

// Held from reading the modes until the JVM has the class, so that the last redefinition is for the latest modes.
RLock& ourRedefinitionLock = immortal<RLock>("Callback redefinition");

RVector<unsigned char> readTemplate() {
  RVector<unsigned char> bytes;
  if (const RString directory = ourOptions.getInternalOption("_agent_cp"); !directory.isEmpty()) {
    readFile(concat(directory, '/', CALLBACK_CLASS, ".class"), &bytes);
  } else {
    bytes.append(ourCallbackBytecode.bytes);
  }
  R_ASSERT(!bytes.isEmpty());
  return bytes;
}

void copyMethodBody(ClassFile& classFile, const RString& toName, const RString& fromName, const RString& descriptor) {
  MethodInfo* target = notNull(classFile.findMethod(toName, descriptor));
  target->copyAttributesFrom(*notNull(classFile.findMethod(fromName, descriptor)));
}

void chooseCpuVariants(const LockHolder&, ClassFile& callback) {
  if (isTracing()) {
    const char* suffix = ourTracingSettings.adaptive ? "_A" : "_NA";
    copyMethodBody(callback, "zfxMethodEntry", concat("methodEntry", suffix), "(IJ)J");
    copyMethodBody(callback, "zfxMethodExit", concat("methodExit", suffix), "(IJ)V");
    if (canSetLineNumbers()) copyMethodBody(callback, "zfxMethodLine", "methodLine", "(IJ)V");
  } else if (isCallCounting()) {
    copyMethodBody(callback, "zfxMethodEntry", concat("methodEntry_CF", CountingSupportBase::getFactor()), "(IJ)J");
  }
}

void chooseAllocationVariant(const LockHolder&, ClassFile& callback) {
  if (!isAllocationRecording()) return;
  const RString variant = isObjectCounting() ? concat("init_CF", CountingSupportBase::getFactor()) : "init_A";
  copyMethodBody(callback, "zfxInit", variant, "(Ljava/lang/Object;IISJ)I");
}

// Always from the template, so that a method which no mode selects has its idle body again.
RVector<unsigned char> buildCallbackClass() {
  const RVector<unsigned char> original = readTemplate();
  DataInput in(original);
  ClassFile callback(in);
  R_ASSERT(!callback.parseFailed());
  {
    const LockHolder lock(&ourLock);
    chooseCpuVariants(lock, callback);
    chooseAllocationVariant(lock, callback);
  }

  RVector<unsigned char> bytes(original.size());
  DataOutput out(bytes);
  callback.writeClass(out);
  return bytes;
}

}  // namespace

void redefineCallback(const NoLock&, JNIEnv* env) {
  const LocalRef type(env, findClass(env, CALLBACK_CLASS));
  const LockHolder lock(&ourRedefinitionLock);
  const RVector<unsigned char> bytes = buildCallbackClass();
  constexpr jint CLASS_COUNT = 1;
  const jvmtiClassDefinition definitions[CLASS_COUNT] = {{type.get(), bytes.size(), bytes.data()}};
  const ExitGate::Passage passage;
  RedefinitionScope redefinition(env, CLASS_COUNT);
  CHECK_JVMTI(ourJVMTI->RedefineClasses(CLASS_COUNT, definitions));
  redefinition.succeeded = true;
}
