#include "instrument/Instrumentation.h"

#include <algorithm>
#include <optional>

#include "instrument/ClassDiagnostics.h"
#include "instrument/ClassTransformation.h"
#include "instrument/LineReporting.h"
#include "instrument/ProbeSelection.h"
#include "instrument/WrappedClasses.h"
#include "options/Options.h"
#include "options/RecordingState.h"
#include "platform/Clocks.h"
#include "platform/JvmtiUtils.h"
#include "probes/WovenCalls.h"
#include "threads/LineCache.h"

namespace {

constexpr unsigned char CLASS_FILE_MAGIC[] = {0xCA, 0xFE, 0xBA, 0xBE};
// Before this version an interface has no code but its initialiser.
constexpr int VERSION_WITH_DEFAULT_METHODS = 52;

bool hasMagic(ByteSpan bytes) {
  return bytes.size() >= sizeof(CLASS_FILE_MAGIC) &&
         std::ranges::equal(bytes.first(sizeof(CLASS_FILE_MAGIC)), CLASS_FILE_MAGIC);
}

// Inserted code calls Unsafe, and the agent's own classes.
bool isOffLimits(const RString& dottedName, bool isInactiveProbe) {
  static const bool sparesUnsafe = !ourOptions.isInternalOption("_no_FIX_20160425_1");
  if (dottedName.startsWith("sun.misc.Unsafe") || dottedName.startsWith("jdk.internal.misc.Unsafe")) {
    return sparesUnsafe;
  }
  // After each class of a named module that an agent transforms, HotSpot lets the module read every unnamed module,
  // which loads these. Were they transformed, that would run again while they load, and fail for good with a
  // ClassCircularityError, which every later Module.canRead would throw at the program.
  if (dottedName.startsWith("java.lang.Module$") || dottedName.startsWith("java.lang.WeakPairMap")) return true;
  if (dottedName.startsWith("com.quorvex.probes.")) return !isInactiveProbe;
  return dottedName.startsWith("com.quorvex.runtime.") || WovenCalls::isForwarder(dottedName) ||
         dottedName.startsWith("com.quorvex.Natives") || dottedName.startsWith("com.quorvex.Constants");
}

// Every class of the application comes through here, so this looks only at the name.
bool mustParse(const TransformationRequest& request) {
  const bool isInactiveProbe = request.inactiveProbe != nullptr;
  if (isOffLimits(request.dottedName, isInactiveProbe)) return false;
  if (!isInactiveProbe && !canInstrument() && !request.wrapNatives && !isNamedByProbe(request.dottedName)) return false;

  if (isAttached() && !ourVMInitCalled) {
    logClass(request.dottedName, "no init yet");
    return false;
  }
  return true;
}

bool isOldInterface(const ClassFile& classFile) {
  return classFile.getMajorVersion() < VERSION_WITH_DEFAULT_METHODS &&
         (classFile.getAccessFlags() & ACC_INTERFACE) != 0;
}

// A class loader need not say which class it defines.
std::optional<RString> findClassName(const char* name, jclass classBeingRedefined, ByteSpan bytes) {
  if (name != nullptr) return name;
  if (classBeingRedefined != nullptr) Logger::error("NULL class name is unexpected for a class being redefined");

  DataInput in(bytes);
  const ClassFile classFile(in);
  if (!classFile.parseFailed()) return classFile.getSignature();
  logClass("NULL", "invalid class");
  return std::nullopt;
}

}  // namespace

void JNICALL class_file_load_hook_handler(jvmtiEnv*, JNIEnv* jni, jclass classBeingRedefined, jobject loader,
                                          const char* name, jobject, jint classDataLength,
                                          const unsigned char* classData, jint* newClassDataLength,
                                          unsigned char** newClassData) {
  RedefinitionScope::onClassFileLoadHook(classBeingRedefined);
  *newClassDataLength = 0;
  *newClassData = nullptr;

  std::optional<RString> className;
  try {
    const LockHolder lock(&ourLock);
    if (ourJVMTI == nullptr) return;  // an attach has failed while this thread waited for the lock
    if (classBeingRedefined != nullptr) LineCache::onRedefinition();
    className = findClassName(name, classBeingRedefined, {classData, static_cast<size_t>(classDataLength)});
    if (!className) return;
    const bool wrapNatives = shouldWrapNatives(jni, classBeingRedefined, *className);
    classFileLoadHookHandlerImpl(*className, classDataLength, classData, newClassDataLength, newClassData, wrapNatives,
                                 false, loader == nullptr);
  } catch (const JvmExitingException&) {
    // Not a failure of ours.
  } catch (...) {
    reportInstrumentationFailure(std::move(className).value_or(RString()));
  }
}

void classFileLoadHookHandlerImpl(const RString& className, int length, const unsigned char* bytes, int* newLength,
                                  unsigned char** newBytes, bool wrapNatives, bool skipTracingAndAllocation,
                                  bool isBootClass) {
  if (length == 0 || ourVMDeathCalled) return;
  const int64_t startNs = getTimeNs();
  const ByteSpan original(bytes, length);
  const RString dottedName = className.replace('/', '.');
  if (!hasMagic(original)) return logClass(dottedName, "skipping non-CAFEBABE");

  const ClassDump dump(className, original);
  const TransformationRequest request{
      className,  dottedName, findInactiveProbe(className), wrapNatives, canInstrument() && !skipTracingAndAllocation,
      isBootClass};
  if (!mustParse(request)) return;

  DataInput in(original);
  ClassFile classFile(in);
  if (classFile.parseFailed()) return logClass(dottedName, "invalid class");
  if (isOldInterface(classFile)) return;

  ClassTransformation transformation(request, classFile);
  const auto count = [&](bool isChanged) { countProcessedClass(dottedName, getTimeNs() - startNs, isChanged); };
  switch (transformation.run()) {
    case TransformationResult::TooLarge:
      return;
    case TransformationResult::TooLargeWithTracing:
      logClass(dottedName, "warning: trying to proceed with skipping BCI for tracing and allocations");
      R_ASSERT(!skipTracingAndAllocation);
      return classFileLoadHookHandlerImpl(className, length, bytes, newLength, newBytes, wrapNatives, true,
                                          isBootClass);
    case TransformationResult::Unchanged:
      return count(false);
    case TransformationResult::Changed:
      break;
  }

  transformation.undoMarksOnFailure([&] {
    count(true);
    RVector<unsigned char> changed(4096);
    DataOutput out(changed);
    classFile.writeClass(out);
    dump.writeChanged(changed);
    // Last, so that no failure leaves the outputs set.
    *newBytes = copyToJvmtiBuffer(changed);
    *newLength = changed.size();
  });
}

void reportInstrumentationFailure(const RString& className) noexcept {
  Logger::exceptionCaught();
  try {
    Logger::message(concat("warning: the previous exception happened while processing ", className));
  } catch (const std::bad_alloc&) {
    // The class loads all the same.
  }
}

unsigned char* copyToJvmtiBuffer(const RVector<unsigned char>& bytes) {
  unsigned char* buffer = allocate(bytes.size());
  std::ranges::copy(bytes, buffer);
  return buffer;
}

bool canSetLineNumbers() {
  return !areLineNumbersDisabled() && ourTracingCanSetLineNumbers;
}
