// The half of RFrameStorage that asks the JVM.

#include "db/RMethod.h"
#include "db/StringPool.h"
#include "foundation/Immortal.h"
#include "foundation/SignatureUtil.h"
#include "platform/JniResources.h"
#include "platform/JvmtiUtils.h"
#include "threads/LineCache.h"
#include "threads/OutermostFirst.h"
#include "threads/RFrameStorage.h"

namespace {

constexpr const char* UNKNOWN = "<unknown>";

LineCache& ourMethodAndLocation2LineNumber = immortal<LineCache>(1000);

// Empty text is refused, so a name that ends in a dot or in a bare "0x" keeps its suffix.
bool consistsOf(std::string_view text, std::string_view characters) {
  return !text.empty() && text.find_first_not_of(characters) == std::string_view::npos;
}

int retrieveLineNumber(jmethodID id, jlocation location) {
  jint count = 0;
  JvmtiMemory<jvmtiLineNumberEntry> table;
  if (ourJVMTI->GetLineNumberTable(id, &count, table.out()) != JVMTI_ERROR_NONE) return 0;

  // A class file may list its lines in any order.
  jvmtiLineNumberEntry best{.start_location = -1, .line_number = 0};
  for (const jvmtiLineNumberEntry& entry : table.first(count)) {
    if (entry.start_location <= location && entry.start_location >= best.start_location) best = entry;
  }
  R_ASSERT(best.line_number >= 0);
  return best.line_number;
}

// The JVM refuses every question about a method whose class has been unloaded.
int registerMethod(JNIEnv* env, jmethodID id) {
  JvmtiMemory<char> name;
  JvmtiMemory<char> signature;
  // The questions about name and class can fail separately. Each failure puts placeholders in its
  // own part of the row, and the method is registered all the same, so the caller gets an index in
  // either case.
  const bool isNamed = ourJVMTI->GetMethodName(id, name.out(), signature.out(), nullptr) == JVMTI_ERROR_NONE;
  const RString parameters =
      isNamed ? SignatureUtil::convertMethodSignatureToParameters(notNull(signature.get())) : "()";
  const RString returnType = isNamed ? SignatureUtil::getReturnTypeFromMethodSignature(signature.get()) : "";

  RString className = UNKNOWN;
  RString sourceFile;
  LocalRef<jclass> type(env, nullptr);
  if (ourJVMTI->GetMethodDeclaringClass(id, type.out()) == JVMTI_ERROR_NONE) {
    className = withoutLambdaSuffix(getClassNameJVMTI(type.get(), UNKNOWN));
    JvmtiMemory<char> file;
    if (ourJVMTI->GetSourceFileName(type.get(), file.out()) == JVMTI_ERROR_NONE) sourceFile = notNull(file.get());
  }

  jboolean isNative = JNI_FALSE;
  ourJVMTI->IsMethodNative(id, &isNative);
  return RMethod::getByName(className, isNamed ? notNull(name.get()) : UNKNOWN, parameters, returnType, sourceFile,
                            isNative == JNI_TRUE);
}

// A method that is already in the map is passed over; otherwise recursion, or a second stack with
// the same method, would list its variables twice.
void retrieveLocals(jmethodID id, StackLocalsByMethod& locals) {
  jint count = 0;
  JvmtiMemory<jvmtiLocalVariableEntry> table;
  if (locals.contains(id) || ourJVMTI->GetLocalVariableTable(id, &count, table.out()) != JVMTI_ERROR_NONE) return;

  for (const jvmtiLocalVariableEntry& entry : table.first(count)) {
    // JVMTI allocates these strings apart from the table, so each needs an owner of its own, even
    // those that are not read.
    const JvmtiMemory name(entry.name);
    const JvmtiMemory signature(entry.signature);
    const JvmtiMemory genericSignature(entry.generic_signature);
    if (name) locals.getOrInsert(id).push({entry.slot, name.get()});
  }
}

}  // namespace

StackLocal::StackLocal(int slot, const char* name) : slot(slot), nameId(StringPool::getStrIDImpl(name)) {}

// Java 8 has "A$$Lambda$5.1234", Java 17 "A$$Lambda$5.0x0000000800c01000", Java 21 "A$$Lambda.0x0000000800c01000".
RString withoutLambdaSuffix(const RString& className) {
  const int dot = className.lastIndexOf('.');
  if (dot < 0 || !className.contains("$$Lambda")) return className;
  // "p.A$$Lambda$5.1234" becomes "p.A$$Lambda$5". In "p.A$$Lambda$5" the last dot belongs to the
  // package, and what follows is no number, so the name stays.
  const std::string_view suffix = className.view().substr(dot + 1);
  const bool isNumber = suffix.starts_with("0x") ? consistsOf(suffix.substr(2), "0123456789abcdefABCDEF")
                                                 : consistsOf(suffix, "0123456789");
  return isNumber ? className.substring(0, dot) : className;
}

// The JVM is asked once per id. Several ids may lead to one index, since the row is found by names
// and not by id.
int RFrameStorage::getMethodById(JNIEnv* env, jmethodID id) {
  if (const int* known = ourMethodID2MethodIndex.find(notNull(id))) return *known;
  const int method = registerMethod(env, id);
  R_ASSERT(method >= 1);
  ourMethodID2MethodIndex.put(id, method);
  return method;
}

int RFrameStorage::getLineNumber(jmethodID id, jlocation location) {
  // JVMTI gives native methods the location -1.
  if (location < 0) return 0;
  LineCache& cache = ourMethodAndLocation2LineNumber;
  cache.dropIfExpired();
  if (const int* known = cache.lines.find({id, location})) return *known;
  const int line = retrieveLineNumber(id, location);
  // A line of 0 is stored too, so that a position without line information is not asked for again
  // until the cache is dropped.
  cache.lines.put({id, location}, line);
  return line;
}

int RFrameStorage::fillCurrentFrameJVMTIForSampling(JNIEnv* env, const jvmtiStackInfo& stack) {
  int frame = 0;
  int line = 0;
  ForwardedFrames forwarded;
  for (const jvmtiFrameInfo& call : OutermostFirst(stack)) {
    const int method = getMethodById(env, call.method);
    // A call left out changes neither frame nor line, so the next kept method hangs under the last
    // kept caller, with that caller's line. skips() stands first because it carries state from
    // call to call and has to see them all.
    if (forwarded.skips(method) || methodHasFlag(method, METHOD_AGENT_CALLBACK)) continue;
    frame = getChild(frame, method, line);
    line = getLineNumber(call.method, call.location);
  }
  return line >= 1 ? getChild(frame, ownLineNumberMethod, line) : frame;
}

// Nothing is left out and no own-line frame is added, so going up n parents from the result
// matches going down n entries in the JVM's stack.
int RFrameStorage::fillCurrentFrameJVMTIForRoots(JNIEnv* env, const jvmtiStackInfo& stack,
                                                 StackLocalsByMethod* locals) {
  notNull(locals);
  int frame = 0;
  int line = 0;
  for (const jvmtiFrameInfo& call : OutermostFirst(stack)) {
    const int method = getMethodById(env, call.method);
    retrieveLocals(call.method, *locals);
    frame = getChild(frame, method, line);
    line = getLineNumber(call.method, call.location);
  }
  return frame;
}
