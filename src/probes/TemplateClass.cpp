#include "probes/TemplateClass.h"

#include "classfile/ClassFile.h"
#include "options/Options.h"
#include "platform/FileUtils.h"
#include "platform/JNIUtils.h"

namespace {

constexpr int INITIAL_CAPACITY = 4096;

ByteVector readTemplate() {
  ByteVector bytes;
  const RString javaHalf = ourOptions.getInternalOption("_agent_cp");
  if (javaHalf.isEmpty()) {
    bytes.append(ourMethodListenerProbeBytecode.bytes);
  } else {
    readFile(concat(javaHalf, "/com/quorvex/probes/triggers/MethodListenerProbe.class"), &bytes);
  }
  R_ASSERT(!bytes.isEmpty());
  return bytes;
}

// Null for bytes that are no class file.
std::unique_ptr<ClassFile> parse(ByteSpan bytes) {
  try {
    DataInput in(bytes);
    auto classFile = std::make_unique<ClassFile>(in);
    if (!classFile->parseFailed()) return classFile;
  } catch (const ZFXRuntimeException&) {
    Logger::exceptionCaught();
  }
  return nullptr;
}

void applyMacros(ClassFile& classFile, const RVectorSafe<RString>& pairs) {
  RVector<RString> macros;
  RVector<RString> values;
  for (int i = 0; i + 1 < pairs.size(); i += 2) {
    macros.push(pairs[i]);
    values.push(pairs[i + 1]);
  }
  classFile.patchConstantPool(macros, values);
  classFile.removeUnusedMacroMethods();
}

}  // namespace

jbyteArray patchTemplateClass(JNIEnv* env, jobjectArray macroAndValuePairs) {
  if (macroAndValuePairs == nullptr) {
    throwException(env, "macroAndValuePairs is null");
    return nullptr;
  }
  RVectorSafe<RString> pairs;
  fillStringVectorFromJArray(env, macroAndValuePairs, &pairs);

  const std::unique_ptr<ClassFile> classFile = parse(readTemplate());
  if (!classFile) {
    throwException(env, "method listener template is invalid");
    return nullptr;
  }
  applyMacros(*classFile, pairs);

  ByteVector bytes(INITIAL_CAPACITY);
  DataOutput out(bytes);
  classFile->writeClass(out);
  return newJByteArray(env, &bytes);
}
