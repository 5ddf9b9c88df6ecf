#include "probes/MethodIdentity.h"

#include "db/RMethod.h"
#include "foundation/SignatureUtil.h"

RString describeMethod(const ClassFile& classFile, const MethodInfo& method) {
  return concat(SignatureUtil::convertInternalNameToFullName(classFile.getSignature()), '.', method.getName(),
                SignatureUtil::convertMethodSignatureToParameters(method.getDescriptor()));
}

int getMethodId(const ClassFile& classFile, const MethodInfo& method, bool isNative) {
  return RMethod::getByName(SignatureUtil::convertInternalNameToFullName(classFile.getSignature()), method.getName(),
                            SignatureUtil::convertMethodSignatureToParameters(method.getDescriptor()),
                            SignatureUtil::convertClassSignatureToFullName(method.getReturnType()),
                            classFile.getSourceName(), isNative);
}
